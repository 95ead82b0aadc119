/*
 * Paints a shield tile joined by curves to four device chips, using plain QPainter calls. Two
 * coordinate schemes place things: chips and tile use an alignment from -1 to 1 inside the widget,
 * while curve ends are fractions of its size, so both follow the width. The painting order
 * matters, as curves come first, then chips, then the tile, each covering what lies beneath.
 */
#include "features/account/vault_diagram.h"

#include "features/account/vault_icons.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <array>

namespace {

constexpr QSizeF kShield(88, 98);
constexpr qreal kChip = 52;

struct Device {
    VaultIcon icon;
    QPointF alignment; // -1 left or top edge, 1 right or bottom edge
    QPointF lineEnd;   // as fractions of the painted size
};

const std::array<Device, 4> kDevices{{
    {VaultIcon::Laptop, {-0.92, -0.08}, {0.16, 0.43}},
    {VaultIcon::Tablet, {-0.55, 0.78}, {0.31, 0.85}},
    {VaultIcon::Monitor, {0.88, -0.14}, {0.84, 0.43}},
    {VaultIcon::Phone, {0.56, 0.78}, {0.69, 0.85}},
}};

// Where a child of the given size sits in the box for an alignment.
QRectF aligned(const QSizeF &box, const QSizeF &child, const QPointF &alignment)
{
    // Alignment shares out the free space, so -1 gives 0, 0 centres and 1 touches the far edge.
    // For the laptop in a 320 by 210 box, left is (320 - 52) / 2 * 0.08 = 10.72 and top is (210 -
    // 52) / 2 * 0.92 = 72.68.
    const qreal left = (box.width() - child.width()) / 2 * (1 + alignment.x());
    const qreal top = (box.height() - child.height()) / 2 * (1 + alignment.y());
    return {QPointF(left, top), child};
}

} // namespace

VaultDiagram::VaultDiagram(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void VaultDiagram::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette colours = palette();
    const QColor primary = colours.color(QPalette::Highlight);
    // Lightness runs from 0 to 255, so a window colour in the lower half counts as dark and gets
    // stronger lines and glow.
    const bool dark = colours.color(QPalette::Window).lightness() < 128;
    const qreal w = width();
    const qreal h = height();

    // Curves from just below the shield's centre to each device.
    QColor lineColour = primary;
    lineColour.setAlphaF(dark ? 0.55 : 0.45);
    painter.setPen(QPen(lineColour, 1.5, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    // At a height of 210 this is y = 123, inside the tile that spans 56 to 154, so the tile
    // painted later hides where the curves meet.
    const QPointF start(w / 2, h / 2 + 18);
    for (const Device &device : kDevices) {
        const QPointF end(device.lineEnd.x() * w, device.lineEnd.y() * h);
        // Both control points share the middle x, one at the start's height and one at the end's,
        // so the curve leaves and arrives horizontally. For the laptop at width 320 the end x is
        // 51.2 and midX is 105.6.
        const qreal midX = (start.x() + end.x()) / 2;
        QPainterPath curve(start);
        curve.cubicTo(QPointF(midX, start.y()), QPointF(midX, end.y()), end);
        painter.drawPath(curve);
    }

    // Device chips.
    QColor chipFill = colours.color(QPalette::Base);
    QColor chipBorder = colours.color(QPalette::Mid);
    for (const Device &device : kDevices) {
        const QRectF chip = aligned(size(), QSizeF(kChip, kChip), device.alignment);
        painter.setPen(QPen(chipBorder, 1));
        painter.setBrush(chipFill);
        // Half a pixel is taken off each side so the 1-pixel border stays within the 52-pixel
        // square.
        painter.drawRoundedRect(chip.adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        paintVaultIcon(painter, device.icon, QRectF(chip.center() - QPointF(12, 12), QSizeF(24, 24)), primary);
    }

    // The vault itself.
    const QRectF tile = aligned(size(), kShield, QPointF(0, 0));
    QColor glow = primary;
    glow.setAlphaF(dark ? 0.22 : 0.16);
    painter.setPen(Qt::NoPen);
    painter.setBrush(glow);
    // Reaches 8 pixels beyond the tile on each side; the opaque tile painted next leaves just that
    // rim visible.
    painter.drawRoundedRect(tile.adjusted(-8, -8, 8, 8), 30, 30);
    QLinearGradient fill(tile.topLeft(), tile.bottomRight());
    fill.setColorAt(0, primary.lighter(118));
    fill.setColorAt(1, primary.darker(125));
    painter.setBrush(fill);
    painter.drawRoundedRect(tile, 24, 24);
    paintVaultIcon(painter, VaultIcon::Shield, QRectF(tile.center() - QPointF(22, 22), QSizeF(44, 44)), Qt::white);
}

/*
 * Draws the palette as a row of circles and lets a click pick one. Painting and hit testing both
 * take their geometry from circleRect, and sizeHint repeats the same arithmetic, so a change to
 * one must be made in the other. A click goes through choose, which stores the colour, repaints
 * and emits the signal.
 */
#include "widgets/common/color_palette_row.h"

#include "utils/helpers.h"

#include <QMouseEvent>
#include <QPainter>

namespace {
constexpr int kDiameter = 28;
constexpr int kSwatchGap = 10;
} // namespace

ColorPaletteRow::ColorPaletteRow(const QString &chosen, QWidget *parent) : QWidget(parent), _chosen(chosen)
{
    setObjectName(QStringLiteral("colorPalette"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
}

void ColorPaletteRow::choose(const QString &color)
{
    // Choosing the current colour again emits nothing.
    if (color == _chosen)
        return;
    _chosen = color;
    update();
    emit chosenChanged(color);
}

QRect ColorPaletteRow::circleRect(int index) const
{
    // Circles start 38 apart after a margin of 2, so index 2 begins at x = 78.
    return QRect(2 + index * (kDiameter + kSwatchGap), 2, kDiameter, kDiameter);
}

QSize ColorPaletteRow::sizeHint() const
{
    const int count = int(colorPalette().size());
    // There is one gap fewer than there are circles: five colours give 4 + 140 + 40 = 184 wide and
    // 32 high.
    return QSize(4 + count * kDiameter + (count - 1) * kSwatchGap, kDiameter + 4);
}

void ColorPaletteRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QStringList &palette = colorPalette();
    for (int i = 0; i < palette.size(); ++i) {
        const QRectF circle = circleRect(i);
        painter.setPen(Qt::NoPen);
        painter.setBrush(hexToColorOr(palette.at(i)));
        painter.drawEllipse(circle);
        if (palette.at(i).compare(_chosen, Qt::CaseInsensitive) == 0) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(Qt::white, 3));
            // The pen is 3 wide and centred on its outline, so an inset of 1.5 keeps the ring
            // inside the circle.
            painter.drawEllipse(circle.adjusted(1.5, 1.5, -1.5, -1.5));
        }
    }
}

// The hit area is the square around each circle, corners included; a click in a gap changes
// nothing.
void ColorPaletteRow::mouseReleaseEvent(QMouseEvent *event)
{
    const QStringList &palette = colorPalette();
    for (int i = 0; i < palette.size(); ++i)
        if (circleRect(i).contains(event->position().toPoint())) {
            choose(palette.at(i));
            return;
        }
}

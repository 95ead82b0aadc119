/*
 * Paints the whole control itself, box, tick, focus ring and label, from the widget's palette. The
 * size hint and the painting use the same box size and gap, so a change to either constant moves
 * both together. The whole rectangle takes clicks, the empty space beside the label included.
 */
#include "ui/themed_check_box.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kBox = 18;
constexpr int kBoxGap = 9;

} // namespace

ThemedCheckBox::ThemedCheckBox(QWidget *parent) : QCheckBox(parent)
{
    setCursor(Qt::PointingHandCursor);
}

QSize ThemedCheckBox::sizeHint() const
{
    const QFontMetrics metrics(font());
    // A label 100 wide asks for 18 + 9 + 100 + 2 = 129. The height is at least 22, 4 more than the
    // box, however small the font.
    return {kBox + kBoxGap + metrics.size(Qt::TextHideMnemonic, text()).width() + 2, qMax(kBox + 4, metrics.height() + 4)};
}

bool ThemedCheckBox::hitButton(const QPoint &pos) const
{
    return rect().contains(pos);
}

void ThemedCheckBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette colours = palette();
    const bool enabled = isEnabled();
    // The half pixel puts a 1-wide outline on pixel centres, which keeps it sharp: at height 22
    // the top is 2.5, and the 17-wide rectangle covers 18 pixels with its pen.
    const QRectF box(0.5, (height() - kBox) / 2.0 + 0.5, kBox - 1, kBox - 1);

    QColor accent = colours.color(QPalette::Highlight);
    QColor border = colours.color(QPalette::PlaceholderText);
    if (!enabled) {
        accent.setAlphaF(0.45);
        border.setAlphaF(0.45);
    }
    if (isChecked()) {
        painter.setPen(QPen(accent, 1));
        painter.setBrush(accent);
        painter.drawRoundedRect(box, 4, 4);
        QPainterPath tick(QPointF(box.left() + 4.2, box.center().y() + 0.3));
        tick.lineTo(box.left() + 7.4, box.center().y() + 3.4);
        tick.lineTo(box.right() - 3.8, box.center().y() - 3.4);
        painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(tick);
    } else {
        painter.setPen(QPen(border, 1.4));
        painter.setBrush(colours.color(QPalette::Base));
        painter.drawRoundedRect(box, 4, 4);
    }
    if (hasFocus()) {
        // Full strength: a faded ring does not stand out from either theme's card.
        painter.setPen(QPen(colours.color(QPalette::Highlight), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(-2, -2, 2, 2), 5, 5);
    }

    // The colour group is named outright, so the label looks the same when its window is inactive.
    painter.setPen(colours.color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    const QRect textArea(kBox + kBoxGap, 0, width() - kBox - kBoxGap, height());
    painter.drawText(textArea, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine | Qt::TextHideMnemonic, text());
}

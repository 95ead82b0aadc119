/*
 * Paints the palette as a row of circles and turns clicks and arrow keys into a choice. Painting
 * and hit testing share circleRect(), so they cannot drift apart, and both input paths end in
 * choose(), which repaints and emits the signal.
 */
#include "ui/color_palette_row.h"

#include "ui/color_palette.h"

#include <QKeyEvent>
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
    // One Tab stop, like a group of radio buttons: the arrows move the choice.
    setFocusPolicy(Qt::StrongFocus);
}

void ColorPaletteRow::choose(const QString &color)
{
    // Compares the exact text, so the same colour in other letter case counts as a change, though
    // painting ignores case.
    if (color == _chosen)
        return;
    _chosen = color;
    update();
    emit chosenChanged(color);
}

QRect ColorPaletteRow::circleRect(int index) const
{
    // The offset of 2 leaves room for the focus ring. Circle 1 starts at 2 + 38 = 40.
    return QRect(2 + index * (kDiameter + kSwatchGap), 2, kDiameter, kDiameter);
}

QSize ColorPaletteRow::sizeHint() const
{
    const int count = int(colorPalette().size());
    // Eight colours give 4 + 224 + 70 = 298 by 32.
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
            // Inset by half the pen, so the ring stays within the circle.
            painter.drawEllipse(circle.adjusted(1.5, 1.5, -1.5, -1.5));
            if (hasFocus()) {
                painter.setPen(QPen(this->palette().color(QPalette::Highlight), 2));
                painter.drawEllipse(circle.adjusted(-1, -1, 1, 1));
            }
        }
    }
}

void ColorPaletteRow::mouseReleaseEvent(QMouseEvent *event)
{
    const QStringList &palette = colorPalette();
    for (int i = 0; i < palette.size(); ++i)
        if (circleRect(i).contains(event->position().toPoint())) {
            choose(palette.at(i));
            return;
        }
}

void ColorPaletteRow::keyPressEvent(QKeyEvent *event)
{
    const QStringList &palette = colorPalette();
    const int step = event->key() == Qt::Key_Right || event->key() == Qt::Key_Down ? 1
                     : event->key() == Qt::Key_Left || event->key() == Qt::Key_Up ? -1
                                                                                   : 0;
    // Other keys go to the base class, which leaves them for the parent widget.
    if (step == 0 || palette.isEmpty()) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Stays 0 when the chosen colour is not in the palette; the arrows then move from the first
    // circle.
    qsizetype index = 0;
    for (qsizetype i = 0; i < palette.size(); ++i)
        if (palette.at(i).compare(_chosen, Qt::CaseInsensitive) == 0)
            index = i;
    // Adding the size keeps the sum from going negative: left from 0 gives (0 - 1 + 8) % 8 = 7.
    choose(palette.at((index + step + palette.size()) % palette.size()));
}

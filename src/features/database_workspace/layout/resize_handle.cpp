/*
 * Draws a thin line along the middle of a wider strip and thickens it while the strip is dragged.
 * The base grip's pressed and released signals set a flag and start a short animation. Each
 * animated value repaints the strip, and painting takes the line's width from the animation and
 * its colour from the flag.
 */
#include "features/database_workspace/layout/resize_handle.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>
#include <algorithm>

namespace {

const QColor kAccent(0x63, 0x66, 0xf1);

} // namespace

// A vertical strip travels sideways, so the base gets the opposite orientation.
ResizeHandle::ResizeHandle(Qt::Orientation orientation, QWidget *parent)
    : DragGrip(orientation == Qt::Vertical ? Qt::Horizontal : Qt::Vertical, QSizeF(), parent),
      _orientation(orientation), _thickness(new QVariantAnimation(this))
{
    if (orientation == Qt::Vertical)
        setFixedWidth(kThickness);
    else
        setFixedHeight(kThickness);
    _thickness->setDuration(100);
    _thickness->setStartValue(1.0);
    _thickness->setEndValue(1.0);
    connect(_thickness, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(this, &DragGrip::pressed, this, [this] { setDragging(true); });
    connect(this, &DragGrip::released, this, [this] { setDragging(false); });
}

int ResizeHandle::roomToWiden(const QWidget *screen)
{
    return std::max(0, screen->width() - screen->minimumSizeHint().width());
}

void ResizeHandle::setDragging(bool dragging)
{
    _dragging = dragging;
    _thickness->stop();
    // Starting from the width shown now avoids a jump: a release at 1.4 px shrinks from 1.4, not
    // from 2.
    _thickness->setStartValue(_thickness->currentValue());
    _thickness->setEndValue(dragging ? 2.0 : 1.0);
    _thickness->start();
}

void ResizeHandle::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const double line = _thickness->currentValue().toDouble();
    const QColor colour = _dragging ? kAccent : palette().color(QPalette::Mid);
    if (_orientation == Qt::Vertical)
        painter.fillRect(QRectF((width() - line) / 2, 0, line, height()), colour);
    else
        painter.fillRect(QRectF(0, (height() - line) / 2, width(), line), colour);
}

void ResizeHandle::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit reset();
}

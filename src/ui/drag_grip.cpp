#include "ui/drag_grip.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

DragGrip::DragGrip(Qt::Orientation axis, QSizeF bar, QWidget *parent) : QWidget(parent), _axis(axis), _bar(bar)
{
    setCursor(axis == Qt::Horizontal ? Qt::SplitHCursor : Qt::SizeVerCursor);
}

// Positions on the screen: the grip itself moves while it is dragged.
double DragGrip::along(const QMouseEvent *event) const
{
    return _axis == Qt::Horizontal ? event->globalPosition().x() : event->globalPosition().y();
}

void DragGrip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Mid));
    const QRectF bar(width() / 2.0 - _bar.width() / 2, height() / 2.0 - _bar.height() / 2, _bar.width(), _bar.height());
    const double radius = std::min(_bar.width(), _bar.height()) / 2;
    painter.drawRoundedRect(bar, radius, radius);
}

void DragGrip::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    _from = along(event);
    // Owners stop what moves the size on their own (a glide) when pressed, so it is read after.
    emit pressed();
    _atPress = _shown ? _shown() : 0;
}

void DragGrip::mouseMoveEvent(QMouseEvent *event)
{
    if (!_from)
        return;
    emit moved(_atPress, along(event) - *_from);
}

void DragGrip::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !_from)
        return;
    _from.reset();
    emit released();
}

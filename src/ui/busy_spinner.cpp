/*
 * Draws a faint ring with a brighter arc over it, turned by a timer that runs between the show and
 * hide events.
 */
#include "ui/busy_spinner.h"

#include <QPainter>
#include <QTimer>

BusySpinner::BusySpinner(int size, QWidget *parent) : QWidget(parent), _timer(new QTimer(this))
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    _timer->setInterval(16);
    connect(_timer, &QTimer::timeout, this, [this] {
        // Steps of 8 degrees make a turn in 45 ticks, about 0.72 s at 16 ms each.
        _angle = (_angle + 8) % 360;
        update();
    });
}

void BusySpinner::setColor(const QColor &color)
{
    _color = color;
    update();
}

void BusySpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal stroke = qMax(2.0, width() / 9.0);
    // Half the stroke of inset keeps the line inside the widget.
    const QRectF ring = QRectF(rect()).adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    QColor track = _color;
    track.setAlphaF(0.25);
    painter.setPen(QPen(track, stroke));
    painter.drawEllipse(ring);
    painter.setPen(QPen(_color, stroke, Qt::SolidLine, Qt::RoundCap));
    // Qt counts sixteenths of a degree counter-clockwise, so the minus sign turns the arc
    // clockwise.
    painter.drawArc(ring, -_angle * 16, 100 * 16);
}

void BusySpinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    _timer->start();
}

void BusySpinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    _timer->stop();
}

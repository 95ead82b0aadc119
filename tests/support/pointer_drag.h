#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

// A left-button drag on a grip as the pointer makes it: pressed where the grip is, then
// moved to points a given distance from the press (screen positions: a grip moves under
// the pointer while it is dragged), released where the last move went.
class PointerDrag {
public:
    PointerDrag(QWidget *grip, QPoint inGrip) : _grip(grip), _start(grip->mapToGlobal(QPointF(inGrip)))
    {
        send(QEvent::MouseButtonPress, _start);
    }
    ~PointerDrag() { send(QEvent::MouseButtonRelease, _last); }

    void by(double dx, double dy)
    {
        _last = _start + QPointF(dx, dy);
        send(QEvent::MouseMove, _last);
    }

private:
    void send(QEvent::Type type, QPointF global)
    {
        QMouseEvent event(type, _grip->mapFromGlobal(global), global, Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(_grip, &event);
    }

    QWidget *_grip;
    QPointF _start;
    QPointF _last = _start;
};

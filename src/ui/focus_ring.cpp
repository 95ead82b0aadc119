/*
 * Keeps at most one ring frame alive, as a child of the button that has the focus. Each FocusIn
 * drops the old frame and may build a new one, FocusOut removes it, and Resize refits it. The
 * frame dies with its button, and the guarded pointer then reads null, so later events find no
 * stale ring.
 */
#include "ui/focus_ring.h"

#include "config/theme.h"

#include <QEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

namespace {

// The ring itself: a frame over its button that lets every click through.
class RingFrame : public QWidget {
public:
    explicit RingFrame(QWidget *button) : QWidget(button)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(button->rect());
        show();
        raise();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(brand::kAccent, 2));
        painter.setBrush(Qt::NoBrush);
        // Half of the 2 pixel pen falls outside the path, so an inset of 1 keeps the whole stroke
        // inside the frame.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 5, 5);
    }
};

bool drawsNoRing(const QWidget *widget)
{
    if (qobject_cast<const QToolButton *>(widget))
        return true;
    const auto *push = qobject_cast<const QPushButton *>(widget);
    return push && !push->styleSheet().isEmpty();
}

bool fromKeyboard(Qt::FocusReason reason)
{
    return reason != Qt::MouseFocusReason && reason != Qt::PopupFocusReason;
}

} // namespace

bool FocusRing::eventFilter(QObject *watched, QEvent *event)
{
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget)
        return false;
    switch (event->type()) {
    case QEvent::FocusIn:
        delete _ring;
        if (drawsNoRing(widget) && fromKeyboard(static_cast<QFocusEvent *>(event)->reason()))
            _ring = new RingFrame(widget);
        break;
    case QEvent::FocusOut:
        // Another widget's event must leave this ring alone, hence the parent check.
        if (_ring && _ring->parentWidget() == widget)
            delete _ring;
        break;
    case QEvent::Resize:
        if (_ring && _ring->parentWidget() == widget)
            _ring->setGeometry(widget->rect());
        break;
    default:
        break;
    }
    return false;
}

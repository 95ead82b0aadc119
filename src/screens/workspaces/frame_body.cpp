/*
 * Lays out a terminal and an assistant panel side by side with a draggable divider, or the
 * terminal alone while the assistant is closed. place() computes the geometry from the width and
 * the stored share, and runs again after a resize, an open or close, or a drag step. Dragging is
 * handled in the body's event filter; the divider only paints itself.
 */
#include "screens/workspaces/frame_body.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace {

class Divider : public QWidget {
public:
    Divider()
    {
        setObjectName(QStringLiteral("frameDivider"));
        setCursor(Qt::SplitHCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette().color(QPalette::Mid));
        // A 2 by 42 pixel grip in the centre: a divider 10 wide and 400 high gets it at x 4, y
        // 179.
        painter.drawRoundedRect(QRectF(width() / 2.0 - 1, height() / 2.0 - 21, 2, 42), 1, 1);
    }
};

} // namespace

FrameBody::FrameBody(QWidget *terminal, QWidget *assistant, QWidget *parent)
    : QWidget(parent), _terminal(terminal), _assistant(assistant), _divider(new Divider)
{
    for (QWidget *child : {_terminal, _divider, _assistant})
        child->setParent(this);
    _divider->installEventFilter(this);
    place();
}

void FrameBody::setAssistantOpen(bool open)
{
    if (open == _open)
        return;
    _open = open;
    place();
}

void FrameBody::place()
{
    _divider->setVisible(_open);
    _assistant->setVisible(_open);
    if (!_open) {
        _terminal->setGeometry(rect());
        return;
    }
    _split = FrameBodySplit::compute(width(), _share);
    // The rounded width is reused for all three rectangles, so they meet without gaps or overlaps.
    const int terminal = int(std::lround(_split.terminal));
    _terminal->setGeometry(0, 0, terminal, height());
    _divider->setGeometry(terminal, 0, int(FrameBodySplit::kDivider), height());
    _assistant->setGeometry(terminal + int(FrameBodySplit::kDivider), 0,
                            std::max(0, width() - terminal - int(FrameBodySplit::kDivider)), height());
}

void FrameBody::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

bool FrameBody::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != _divider)
        return false;
    // The cast comes before the type is known, so mouse may be read only in the mouse cases below.
    const auto *mouse = static_cast<QMouseEvent *>(event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        _dragFrom = int(mouse->globalPosition().x());
        return true;
    case QEvent::MouseMove:
        if (_dragFrom) {
            // Global coordinates are needed because the divider moves under the pointer. Each step
            // counts from the last: a press at 500 and moves to 510 and 515 give 10, then 5.
            const int x = int(mouse->globalPosition().x());
            _share = _split.dragged(x - *_dragFrom);
            _dragFrom = x;
            place();
        }
        return true;
    case QEvent::MouseButtonRelease:
        _dragFrom.reset();
        return true;
    default:
        return false;
    }
}

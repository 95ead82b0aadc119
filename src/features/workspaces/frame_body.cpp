/*
 * Lays out a terminal, a draggable divider and an assistant panel by hand. Resizing, opening or
 * closing the panel and dragging all end in place(), which while the panel is open computes the
 * split from the current width and the kept share, so a dragged share survives closing and
 * reopening.
 */
#include "features/workspaces/frame_body.h"

#include "ui/drag_grip.h"

#include <cmath>

FrameBody::FrameBody(QWidget *terminal, QWidget *assistant, QWidget *parent)
    : QWidget(parent), _terminal(terminal), _assistant(assistant)
{
    auto *divider = new DragGrip(Qt::Horizontal, QSizeF(2, 42));
    divider->setObjectName(QStringLiteral("frameDivider"));
    divider->measureWith([this] { return _split.terminal; });
    connect(divider, &DragGrip::moved, this, [this](double atPress, double travel) {
        // shareShowing holds the width within the current bounds, so dragging past a limit stores
        // the limit's share.
        _share = _split.shareShowing(atPress + travel);
        place();
    });
    _divider = divider;
    for (QWidget *child : {_terminal, _divider, _assistant})
        child->setParent(this);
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
    const int terminal = int(std::lround(_split.terminal));
    _terminal->setGeometry(0, 0, terminal, height());
    _divider->setGeometry(terminal, 0, int(FrameBodySplit::kDivider), height());
    // The panel takes what rounding leaves: at width 1205 and share 0.7 the terminal's 839.3
    // becomes 839 and the panel gets 360.
    _assistant->setGeometry(terminal + int(FrameBodySplit::kDivider), 0,
                            std::max(0, width() - terminal - int(FrameBodySplit::kDivider)), height());
}

void FrameBody::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

#include "features/workspaces/frame_body.h"

#include "ui/drag_grip.h"

#include <cmath>

FrameBody::FrameBody(QWidget *terminal, QWidget *assistant, QWidget *parent)
    : QWidget(parent), _terminal(terminal), _assistant(assistant)
{
    auto *divider = new DragGrip(Qt::Horizontal, QSizeF(2, 42));
    divider->setObjectName(QStringLiteral("frameDivider"));
    // The whole travel since the press counts from the split at the press, so past a
    // bound the divider waits for the pointer to come back instead of leaving it behind.
    connect(divider, &DragGrip::pressed, this, [this] {
        _atPress = _split;
        _travel = 0;
    });
    connect(divider, &DragGrip::moved, this, [this](double dx) {
        _travel += dx;
        _share = _atPress.dragged(_travel);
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
    _assistant->setGeometry(terminal + int(FrameBodySplit::kDivider), 0,
                            std::max(0, width() - terminal - int(FrameBodySplit::kDivider)), height());
}

void FrameBody::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

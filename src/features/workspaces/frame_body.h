#pragma once

#include "features/workspaces/frame_body_split.h"

#include <QWidget>

// The body of a local terminal frame: the terminal alone, or with the assistant panel
// open the terminal, a 6-pixel divider with a grip, and the panel, split by
// FrameBodySplit. Dragging the divider moves the share; it lives as long as the body.
class FrameBody : public QWidget {
    Q_OBJECT
public:
    FrameBody(QWidget *terminal, QWidget *assistant, QWidget *parent = nullptr);

    void setAssistantOpen(bool open);
    const FrameBodySplit &split() const { return _split; }
    QWidget *divider() const { return _divider; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    QWidget *_terminal;
    QWidget *_assistant;
    QWidget *_divider;
    bool _open = false;
    double _share = FrameBodySplit::kInitialShare;
    FrameBodySplit _split;
};

#pragma once

#include "ui/drag_grip.h"

class QVariantAnimation;

// The 7-pixel strip between two panes: a line across it, 1 px in the divider colour, 2 px
// in the accent colour while dragged. It only reports: drags as the travel along its axis
// since the press (positive right or down), a double click as a reset; the owner keeps the
// size.
class ResizeHandle : public DragGrip {
    Q_OBJECT
public:
    static constexpr int kThickness = 7;

    // Vertical: a strip beside a side panel, dragged left and right; horizontal: a strip
    // between an upper and a lower pane, dragged up and down.
    explicit ResizeHandle(Qt::Orientation orientation, QWidget *parent = nullptr);

    bool dragging() const { return _dragging; }
    // How far a side panel of `screen` may widen: what the screen has beyond its least
    // width. Further, the window itself would widen and leave the handle behind the pointer.
    static int roomToWiden(const QWidget *screen);

signals:
    void reset();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void setDragging(bool dragging);

    Qt::Orientation _orientation;
    bool _dragging = false;
    QVariantAnimation *_thickness;
};

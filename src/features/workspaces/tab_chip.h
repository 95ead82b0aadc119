#pragma once

#include "ui/line_icons.h"

#include <QWidget>
#include <functional>

class QLabel;
class QToolButton;

// One tab of a workspace strip: icon, label cut with an ellipsis, an optional small
// close button; the selected one is filled and underlined in the accent colour. A
// right click offers rename and delete when those actions are given.
class TabChip : public QWidget {
    Q_OBJECT
public:
    struct Spec {
        Spec(QString objectName, QString text, LineIcon chipIcon)
            : name(std::move(objectName)), label(std::move(text)), icon(chipIcon)
        {
        }

        QString name; // object name
        QString label;
        LineIcon icon;
        bool selected = false;
        int minWidth = 120;
        int maxWidth = 240;
        std::function<void()> select;
        std::function<void()> close;
        std::function<void()> rename;
        std::function<void()> remove;
        // Whether remove may run; a chip that may not shows its close button dimmed.
        bool removable = true;
        QString closeTooltip;
        // Set for chips that can be reordered: a press dragged past the drag distance
        // ends here (the release's global position) instead of selecting.
        std::function<void(QPoint)> dropAt;
    };

    explicit TabChip(Spec spec, QWidget *parent = nullptr);

    QToolButton *closeButton() const { return _close; }
    bool selected() const { return _spec.selected; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    Spec _spec;
    QLabel *_text;
    QToolButton *_close = nullptr;
    QPoint _pressedAt;
};

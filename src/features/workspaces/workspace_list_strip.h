#pragma once

#include "features/workspaces/workspace.h"

#include <QWidget>
#include <functional>

class QProgressBar;
class QToolButton;
class ScrollableTabRow;
class WorkspacesNotifier;

// The strip of the account's workspaces: one chip each (select; right click: rename,
// delete; drag to reorder), then "Add Workspace". The last workspace cannot be
// deleted: its close button is dimmed and does nothing.
class WorkspaceListStrip : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const Workspace &)> select;
        std::function<void()> add;
        std::function<void(const Workspace &)> rename;
        std::function<void(const Workspace &)> remove;
        // Dragged onto the place of another workspace.
        std::function<void(const Workspace &, int toIndex)> move;
    };

    WorkspaceListStrip(WorkspacesNotifier &workspaces, Actions actions, QWidget *parent = nullptr);

    ScrollableTabRow *row() const { return _row; }
    QToolButton *addButton() const { return _add; }
    void render();

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    WorkspacesNotifier &_workspaces;
    Actions _actions;
    QProgressBar *_loading;
    ScrollableTabRow *_row;
    QToolButton *_add;
};

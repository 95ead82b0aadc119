#pragma once

#include <QWidget>
#include <optional>

class QHBoxLayout;
class TabsNotifier;
class WorkspacesNotifier;

// The tabs of the selected workspace as a row of chips (select, close) with an add
// menu; a grid chip stands for the workspace's terminals while the layout is a grid.
class WorkspaceTabStrip : public QWidget {
    Q_OBJECT
public:
    WorkspaceTabStrip(TabsNotifier &tabs, WorkspacesNotifier &workspaces, QWidget *parent = nullptr);

    // The selected workspace's id, or none.
    std::optional<qint64> workspaceId() const;
    void render();

private:
    TabsNotifier &_tabs;
    WorkspacesNotifier &_workspaces;
    QHBoxLayout *_chips;
};

#pragma once

#include "features/terminal/terminal_tab.h"

#include <QWidget>
#include <functional>
#include <optional>
#include <utility>

class GridSettingsButton;
class QToolButton;
class ScrollableTabRow;
class TabsNotifier;
class WorkspaceGridSettingsNotifier;

// The strip of the selected workspace's tabs: the Grid tab while the grid applies,
// one chip per tab (in grid layout only SFTP and browser tabs, the terminals being
// cards), the add menu, the grid settings while the grid is in front, and the
// Grid / Tabs toggle. It keeps nothing: every action is the panel's.
class WorkspaceTerminalStrip : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const QString &id)> select; // a tab id or the grid id
        std::function<void(const TerminalTab &)> rename;
        std::function<void(const TerminalTab &)> remove; // asks first
        std::function<void()> openLocalTerminal;
        std::function<void()> openSsh;
        std::function<void()> openSftp;
        std::function<void(const QString &layout)> setLayout;
    };

    WorkspaceTerminalStrip(TabsNotifier &tabs, WorkspaceGridSettingsNotifier &gridSettings, Actions actions,
                           QWidget *parent = nullptr);

    // Shows the tabs of a workspace under the given layout ("grid" or "tabs").
    void render(qint64 workspaceId, const QString &layout);
    ScrollableTabRow *row() const { return _row; }
    QToolButton *addButton() const { return _add; }

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *layoutButton(const QString &value, bool current);

    TabsNotifier &_tabs;
    WorkspaceGridSettingsNotifier &_gridSettings;
    Actions _actions;
    QWidget *_gridTab = nullptr;
    ScrollableTabRow *_row;
    QToolButton *_add;
    GridSettingsButton *_settings;
    QWidget *_toggle;
    std::optional<std::pair<qint64, QString>> _shown; // the workspace and layout last rendered
};

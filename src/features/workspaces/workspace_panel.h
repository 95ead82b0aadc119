#pragma once

#include "core/task_scope.h"
#include "features/terminal/terminal_tab.h"
#include "features/workspaces/workspace.h"
#include "settings/navigation.h"

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>

class HostsNotifier;
class QLabel;
class SettingsNotifier;
class TabsNotifier;
class TerminalSurface;
class WorkspaceGridSettingsNotifier;
class WorkspaceGridView;
class WorkspaceListStrip;
class WorkspacesNotifier;
class WorkspaceTerminalStrip;

// What the workspace panel reads and calls; surface answers the live surface of a
// tab (the home screen makes one per tab and drops it with the tab).
struct WorkspacePanelDependencies {
    TabsNotifier &tabs;
    WorkspacesNotifier &workspaces;
    HostTerminalLayoutNotifier &layout;
    SettingsNotifier &settings;
    WorkspaceGridSettingsNotifier &gridSettings;
    WorkspaceExpandedNotifier &expanded;
    HostsNotifier &hosts;
    std::function<TerminalSurface *(const QString &tabId)> surface;
};

// The workspaces view: the strip of workspaces, the strip of the selected workspace's
// tabs, and the canvas with a message, the one tab in front, or the grid of its
// terminals. A tab's surface moves between the single view, a grid card and a hidden
// keep-alive layer by changing its parent: it is never made anew, so no terminal
// reconnects. Every change of shared state it makes from a click runs after the
// current event, and re-reads the state then.
class WorkspacePanel : public QWidget {
    Q_OBJECT
public:
    explicit WorkspacePanel(WorkspacePanelDependencies dependencies, QWidget *parent = nullptr);

    WorkspaceListStrip *listStrip() const { return _listStrip; }
    WorkspaceTerminalStrip *terminalStrip() const { return _terminalStrip; }
    WorkspaceGridView *grid() const { return _grid; }
    // Where the tab in front sits, and where the hidden tabs live on.
    QWidget *singleView() const { return _single; }
    QWidget *keepAlive() const { return _keepAlive; }
    QLabel *messageTitle() const { return _messageTitle; }
    // The tab expanded in a workspace's grid, if any; an entry naming a tab that is no
    // longer in the workspace counts as none (so the grid is never blank).
    std::optional<QString> expandedTab(qint64 workspaceId) const;

    // The steps the strips run; public so that tests drive them as a click would.
    void selectWorkspace(const Workspace &workspace);
    void selectTab(qint64 workspaceId, const QString &id);
    void setLayout(qint64 workspaceId, const QString &layout);
    void toggleExpanded(const QString &tabId);
    QCoro::Task<> deleteWorkspace(Workspace workspace);
    QCoro::Task<> openFromHostPicker(qint64 workspaceId, bool sftp);

    // "grid-workspace-<id>" in grid layout when the workspace has a terminal, else its
    // first tab, else "content-workspaces".
    static QString defaultActiveTab(qint64 workspaceId, const QList<TerminalTab> &tabs, bool gridLayout);

    // Lays the canvas out from the current state now (normally once per event-loop turn).
    void render();
    // Renders now when a change asked for a render that has not run yet.
    void renderPending();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    bool focusIdle() const;
    void showOnly(QWidget *front);
    QWidget *heldFocus() const;
    bool keepFocus(const QPointer<QWidget> &held, TerminalSurface *surface);
    void focusFront(const QString &frontId, TerminalSurface *surface);
    void scheduleRender();
    void showMessage(const QString &title, const QString &subtitle, bool alert);
    QList<TerminalTab> tabsOf(qint64 workspaceId) const;
    void keepAliveExcept(const QSet<QString> &visible);
    void setExpanded(qint64 workspaceId, std::optional<QString> tabId);
    QCoro::Task<> addWorkspace();
    QCoro::Task<> renameWorkspace(Workspace workspace);
    QCoro::Task<> renameTab(TerminalTab tab);
    QCoro::Task<> confirmDeleteTab(TerminalTab tab);

    WorkspacePanelDependencies _d;
    WorkspaceListStrip *_listStrip;
    WorkspaceTerminalStrip *_terminalStrip;
    QWidget *_canvas;
    QWidget *_message;
    QLabel *_messageIcon;
    QLabel *_messageTitle;
    QLabel *_messageSubtitle;
    QWidget *_spinner;
    QWidget *_single;
    WorkspaceGridView *_grid;
    QWidget *_keepAlive;
    // The tab last brought to the single view while the panel was shown: a tab that comes
    // to the front, or stands there when the view comes back, takes the keyboard focus, so
    // the user can type at once.
    QString _frontTab;
    // The tab in front whose terminal still waits to take the focus.
    QString _focusPending;
    // The widget of the canvas that last took the keyboard.
    QPointer<QWidget> _lastFocus;
    bool _renderPending = false;
    // Last: its tasks see the panel gone before any other member goes.
    TaskScope _tasks;
};

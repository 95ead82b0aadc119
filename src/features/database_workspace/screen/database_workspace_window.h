#pragma once

#include "core/task_scope.h"
#include "features/database_services/workspace/database_workspace_protocol.h"
#include "features/database_workspace/screen/database_workspace_options.h"
#include "ui/enter_presses_buttons.h"

#include <QWidget>
#include <functional>

class DatabaseWorkspaceScreen;
class KnownHostsService;
class QStackedWidget;
class QTabBar;

// The workspace window: one tab per open profile, each with its own screen kept alive while
// another is shown. A second open of a profile selects its tab; closing the last tab, or
// the window once every tab agreed, ends the window. It opens maximized on a screen too
// small for its size and frame.
class DatabaseWorkspaceWindow : public QWidget {
    Q_OBJECT
public:
    DatabaseWorkspaceWindow(KnownHostsService *knownHosts, std::function<void(const QString &line)> events,
                            DatabaseWorkspaceOptions options = {}, QWidget *parent = nullptr);

    // Adds a tab, or selects the profile's tab (the request is then dropped); shows and
    // raises the window.
    void open(DatabaseWorkspaceOpenRequest request);
    // Asks the tab's screen first.
    QCoro::Task<> closeDatabase(int index);

    int count() const;
    int currentIndex() const;
    DatabaseWorkspaceScreen *screen(int index) const;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QCoro::Task<> closeWhenAllAgree();
    void removeTab(int index);

    KnownHostsService *_knownHosts;
    std::function<void(const QString &line)> _events;
    DatabaseWorkspaceOptions _options;
    QTabBar *_tabs;
    QStackedWidget *_screens;
    bool _closeAgreed = false;
    // Enter presses the focused button while the window lives, as in the app's own windows.
    EnterPressesButtons _enterPressesButtons;
    TaskScope _tasks;
};

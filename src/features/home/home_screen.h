#pragma once

#include "core/task_scope.h"
#include "features/home/app_shortcuts.h"
#include "features/home/home_screen_dependencies.h"
#include "features/terminal/terminal_view_dependencies.h"

#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class AppFooter;
class AppHeader;
class ContentPanel;
#include <QLabel>
class QPushButton;
class Sidebar;
class TerminalSurface;
class TerminalTabBar;
class WorkspacePanel;
struct Host;

// The signed-in frame with the vault open: header, sidebar, the selected view's panel
// with one live surface per open tab, the footer, the maintenance banner and the
// update notice. It starts every list's load when shown, and takes the app's keyboard
// shortcuts from keys that no focused widget handled.
class HomeScreen : public QWidget {
    Q_OBJECT
public:
    explicit HomeScreen(HomeScreenDependencies dependencies, QWidget *parent = nullptr);
    ~HomeScreen() override;

    AppHeader *header() const { return _header; }
    Sidebar *sidebar() const { return _sidebar; }
    ContentPanel *contentPanel() const { return _content; }
    AppFooter *footer() const { return _footer; }
    QWidget *maintenanceBanner() const { return _banner; }
    QWidget *updateNotice() const { return _updateNotice; }
    // The surface of a tab; it exists as long as the tab does.
    TerminalSurface *surface(const QString &tabId) const { return _surfaces.value(tabId); }
    // Whether the hosts view's terminal grid is in front.
    bool gridMode() const;
    // Runs a shortcut as its key would.
    void runShortcut(const AppShortcut &shortcut);
    // Opens a host of the account's list in the selected workspace: "terminal" as an
    // SSH tab, "sftp" as an SFTP tab; the workspaces view comes to the front.
    void openHost(qint64 hostId, const QString &kind);
    // Made when the workspaces view is first shown, or here.
    WorkspacePanel *workspacePanel();
    // Made when the hosts view first has tabs, or here.
    TerminalTabBar *terminalTabBar();

    static QString normalizeToastPosition(const std::optional<QString> &value);
    // The text fonts of its first paint (the theme's family in the sizes and weights its
    // parts set), to be loaded ahead while the session is checked.
    static QList<QFont> firstPaintFonts(const QFont &base);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    class ContentArea;

    QCoro::Task<> restoreTabs();
    void frontRestoredTab(const QString &tabId, bool wasInFront);
    // The account's lists with the event socket, the update check and the single sign-on
    // question: once, after the first paint of a shown screen.
    void startLoads();
    QCoro::Task<> openHostInWorkspace(Host host, QString kind);
    QCoro::Task<> checkSsoConversionPrompt();
    QCoro::Task<bool> askSsoConversion(std::optional<QString> companyName);
    void syncSurfaces();
    bool frontAttemptRunning() const;
    std::optional<std::pair<int, int>> frontTerminalSize() const;
    void buildNextHiddenView();
    void layoutContent();
    void renderBanner();
    void renderUpdateNotice();
    void placeUpdateNotice();
    // A view the user lost the right to gives way to the dashboard.
    void leaveUnlistedView();

    const HomeScreenDependencies _d;
    const TerminalViewDependencies _views;
    AppHeader *_header;
    Sidebar *_sidebar;
    QWidget *_body;
    QLabel *_banner;
    ContentArea *_area;
    ContentPanel *_content;
    WorkspacePanel *_workspacePanel;
    TerminalTabBar *_tabBar;
    AppFooter *_footer;
    QWidget *_updateNotice;
    QLabel *_updateText;
    std::optional<QString> _dismissedUpdateVersion;
    QHash<QString, TerminalSurface *> _surfaces;
    // Makes (and so connects) the deferred SSH views not shown yet, one an event-loop
    // turn, once the attempt in front is over or when none is in front.
    QTimer _viewBuilder;
    bool _focusTaken = false;
    bool _painted = false;
    bool _loadsStarted = false;
    // What a restored tab's coming to the front left in front: a tab that was in front
    // before the restart, restored later, takes its place only while it is still there.
    std::optional<std::pair<QString, QString>> _restoreFront;
    bool _ssoPromptChecked = false;
    bool _ssoPromptShowing = false;
    // Last: its tasks see the screen gone before any other member goes.
    TaskScope _tasks;
};

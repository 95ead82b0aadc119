/*
 * Tests the home screen of a Qt desktop app, from plain functions that compute grid cells and
 * shortcut targets up to the whole window running against an in-process HTTP responder. The
 * fixture signs in with a stored token, and each screen test sets the canned JSON it needs, builds
 * a screen on the shared container, then changes providers, emits socket signals or sends Qt
 * events and checks what the widgets show. Canned answers are read when a request arrives, so they
 * have to be set before the screen is shown or a list is fetched. The container outlives every
 * screen, so tests that build several screens reset the state they changed between turns, and
 * language and theme are put back for the tests that follow. Much of the work finishes in the
 * event loop, which is why checks follow processEvents, runTask or waitUntil.
 */
#include "features/home/home_screen.h"

#include "features/assistant/ai_agent_panel.h"
#include "features/assistant/ai_history_service.h"
#include "extension/feature_registry.h"
#include "app/app_container.h"
#include "app/screen_dependencies.h"
#include "config/theme.h"
#include "focus_ring.h"
#include "focus_walk.h"
#include "http_responder.h"
#include "l10n/localization_scope.h"
#include "memory_preference_store.h"
#include "memory_secure_store.h"
#include "session/auth_notifier.h"
#include "settings/settings_notifier.h"
#include "features/terminal/tabs_notifier.h"
#include "features/terminal/ssh_terminal_connection.h"
#include "features/terminal/ssh_terminal_view.h"
#include "settings/theme_notifier.h"
#include "features/home/app_shortcuts.h"
#include "features/workspaces/terminal_grid.h"
#include "features/workspaces/terminal_surface.h"
#include "features/workspaces/workspace_panel.h"
#include "features/workspaces/workspace_terminal_strip.h"
#include "inventory/account_lists.h"
#include "features/workspaces/workspaces_notifier.h"
#include "screenshot.h"
#include "cloud/web_socket_service.h"
#include "test_loop.h"
#include "features/home/account_avatar.h"
#include "features/home/app_footer.h"
#include "features/home/app_header.h"
#include "ui/app_toast.h"
#include "features/home/content_panel.h"
#include "extension/feature_registry.h"
#include "core/task_scope.h"
#include "ui/focus_ring.h"
#include "ui/install_theme.h"
#include "features/home/sso_conversion_dialog.h"
#include "features/home/dashboard_card.h"
#include "features/home/dashboard_panel.h"
#include "ui/line_clamped_label.h"
#include "ui/record_list_model.h"
#include "features/monitoring/monitoring_panel.h"
#include "shown_texts.h"
#include "features/home/sidebar.h"
#include "features/terminal/terminal_widget.h"

#include <QAbstractItemView>
#include <QDialog>
#include <QWindow>
#include <QVBoxLayout>
#include <QApplication>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Checks columns and rows against a table, then checks the geometry of each cell, so a layout with
// the right counts but misplaced cells fails too. Rows follow from columns by rounding up: 5 tabs
// in 2 columns need 3 rows.
TEST(TerminalGrid, TilesTheTabsByWidthCappedByTheSetting)
{
    struct Case {
        int tabs;
        // The padding takes 20 off each dimension, so an area of 1000x700 leaves 980x680 for the
        // cells and the gaps between them.
        QSize area; // the usable size plus the padding of 10 on every side
        // A number is an upper limit on the columns, not a demand: "4" at a width of 700 still
        // gives one column. Text that is neither a number nor "auto", such as "seven", gives the
        // same result as "auto".
        QString setting;
        int columns;
        int rows;
    };
    // The last two rows pin the width at which a second column appears: 839 leaves 819 usable and
    // stays at one column, while 840 leaves 820, which is two cells of 405 with a gap of 10. The
    // row with a single tab shows that columns never outnumber tabs there, even though both the
    // width and the setting would allow two.
    const QList<Case> cases{
        {5, {1000, 700}, QStringLiteral("auto"), 2, 3},
        {3, {700, 500}, QStringLiteral("4"), 1, 3},
        {2, {1600, 500}, QStringLiteral("1"), 1, 2},
        {4, {1620, 900}, QStringLiteral("2"), 2, 2},
        {1, {1620, 900}, QStringLiteral("2"), 1, 1},
        {4, {1620, 900}, QStringLiteral("auto"), 3, 2},
        {4, {1620, 900}, QStringLiteral("seven"), 3, 2},
        {2, {839, 400}, QStringLiteral("auto"), 1, 2},
        {2, {840, 400}, QStringLiteral("auto"), 2, 1},
    };
    for (const Case &c : cases) {
        const TerminalGridLayout grid = TerminalGridLayout::compute(c.tabs, c.area, c.setting);
        EXPECT_EQ(grid.columns, c.columns) << c.tabs << " tabs at " << c.area.width();
        EXPECT_EQ(grid.rows, c.rows) << c.tabs << " tabs at " << c.area.width();
        // This has to stop the test on a mismatch, because the checks below index the cells and
        // take the first and the last one.
        ASSERT_EQ(grid.cells.size(), c.tabs);
        // The cells fill the padded area, 10 apart, without overlapping.
        const QRect inner(10, 10, c.area.width() - 20, c.area.height() - 20);
        for (int i = 0; i < grid.cells.size(); ++i) {
            EXPECT_TRUE(inner.contains(grid.cells[i])) << i;
            // Starting at i + 1 compares each pair of cells once and never a cell with itself.
            for (int j = i + 1; j < grid.cells.size(); ++j)
                EXPECT_FALSE(grid.cells[i].intersects(grid.cells[j])) << i << "," << j;
        }
        EXPECT_EQ(grid.cells.first().topLeft(), QPoint(10, 10));
        // One pixel of slack is allowed, since dividing the height among the rows in whole pixels
        // can leave a remainder: 680 less two gaps of 10 is 660, which splits evenly into three,
        // but other heights do not.
        EXPECT_NEAR(grid.cells.last().bottom(), inner.bottom(), 1);
    }
    // No tabs, or an area whose padding eats the whole width (20 - 10 - 10 = 0), gives no cells at
    // all instead of cells of zero or negative size.
    EXPECT_TRUE(TerminalGridLayout::compute(0, {800, 600}, QStringLiteral("auto")).cells.isEmpty());
    EXPECT_TRUE(TerminalGridLayout::compute(3, {20, 600}, QStringLiteral("auto")).cells.isEmpty());
}

// Feeds key combinations to the lookup and expects either the exact action with its argument or
// nothing. The negative rows matter as much as the positive ones: a combination with one modifier
// too many must stay unbound, so it can mean something else to the focused widget.
TEST(AppShortcuts, BindsExactlyTheTableAndNothingWithExtraModifiers)
{
    using A = AppShortcut::Action;
    // QKeyCombination keeps the modifiers and the key together, so the table can state both in one
    // value.
    const auto key = [](Qt::KeyboardModifiers modifiers, Qt::Key k) { return QKeyCombination(modifiers, k); };
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    struct Case {
        QKeyCombination key;
        // The second member of the shortcut is its argument: a zero-based tab index for digits
        // (Ctrl+1 is 0, Ctrl+9 is 8), a direction of -1 or 1 for cycling, and a signed amount for
        // scrolling, negative for up.
        std::optional<AppShortcut> expected;
    };
    // The keypad modifier is the one extra modifier that is tolerated: Ctrl with the keypad's
    // minus sets it, and the key must still shrink the font. Shift, Alt and Meta on top of Ctrl
    // each void the binding, and Page Up scrolls with Shift alone, neither bare nor with Ctrl
    // added.
    const QList<Case> cases{
        {key(ctrl, Qt::Key_W), AppShortcut{A::CloseTab}},
        {key(ctrl, Qt::Key_1), AppShortcut{A::SwitchToTab, 0}},
        {key(ctrl, Qt::Key_9), AppShortcut{A::SwitchToTab, 8}},
        {key(ctrl, Qt::Key_BracketLeft), AppShortcut{A::CycleTab, -1}},
        {key(ctrl, Qt::Key_BracketRight), AppShortcut{A::CycleTab, 1}},
        {key(ctrl, Qt::Key_Equal), AppShortcut{A::FontBigger}},
        {key(ctrl, Qt::Key_Minus), AppShortcut{A::FontSmaller}},
        {key(ctrl | Qt::KeypadModifier, Qt::Key_Minus), AppShortcut{A::FontSmaller}},
        {key(ctrl, Qt::Key_0), AppShortcut{A::FontReset}},
        {key(ctrl, Qt::Key_K), AppShortcut{A::ClearTerminal}},
        {key(Qt::ShiftModifier, Qt::Key_PageUp), AppShortcut{A::Scroll, -10}},
        {key(Qt::ShiftModifier, Qt::Key_PageDown), AppShortcut{A::Scroll, 10}},
        {key(ctrl, Qt::Key_Comma), AppShortcut{A::OpenSettings}},
        {key(ctrl | Qt::ShiftModifier, Qt::Key_W), std::nullopt},
        {key(ctrl | Qt::AltModifier, Qt::Key_1), std::nullopt},
        {key(ctrl | Qt::MetaModifier, Qt::Key_K), std::nullopt},
        {key(Qt::NoModifier, Qt::Key_W), std::nullopt},
        {key(ctrl | Qt::ShiftModifier, Qt::Key_PageUp), std::nullopt},
        {key(Qt::NoModifier, Qt::Key_PageUp), std::nullopt},
        {key(ctrl, Qt::Key_Q), std::nullopt},
    };
    // The combined key code is printed on failure, because the table rows carry no names.
    for (const Case &c : cases)
        EXPECT_EQ(AppShortcut::forKey(c.key), c.expected) << c.key.toCombined();
}

// Works on a hand-built tab state, without a screen or a container, because the target functions
// only read the state and return a tab id or nothing.
TEST(AppShortcuts, TabTargetsWrapAndIgnoreWhatIsNotATab)
{
    TabsState tabs;
    for (const char *id : {"a", "b", "c"}) {
        TerminalTab tab;
        tab.tabId = QString::fromLatin1(id);
        tab.type = QStringLiteral("ssh");
        tab.group = tab_ids::kHostsGroup;
        tabs.tabs.append(tab);
    }
    // The middle tab becomes a local shell, so the three tabs are a (ssh), b (shell) and c (ssh),
    // and the SSH lookup has something to refuse.
    tabs.tabs[1].type = QStringLiteral("shell");
    namespace t = shortcut_targets;
    // No active tab is set yet. Cycling in either direction then lands on the first tab; going
    // backwards does not start from the last one.
    EXPECT_EQ(t::cycle(tabs, 1), "a") << "a panel in front: the first tab";
    EXPECT_EQ(t::cycle(tabs, -1), "a");
    EXPECT_EQ(t::closeActive(tabs), std::nullopt);
    // From the last tab, one step forward wraps round to a; from a, one step back wraps to c.
    tabs.activeTabId = QStringLiteral("c");
    EXPECT_EQ(t::cycle(tabs, 1), "a");
    tabs.activeTabId = QStringLiteral("a");
    EXPECT_EQ(t::cycle(tabs, -1), "c");
    // The index is zero-based, so 2 is the third tab. Index 4 is past the end of three tabs and
    // gives nothing, rather than the last tab.
    EXPECT_EQ(t::switchTo(tabs, 2), "c");
    EXPECT_EQ(t::switchTo(tabs, 4), std::nullopt);
    EXPECT_EQ(t::closeActive(tabs), "a");
    EXPECT_EQ(t::activeSshTerminal(tabs), "a");
    tabs.activeTabId = QStringLiteral("b");
    EXPECT_EQ(t::activeSshTerminal(tabs), std::nullopt) << "a local shell is not an SSH terminal";
    // The grid has an id that can be active like a tab's, yet it names no tab, so there is nothing
    // to close.
    tabs.activeTabId = tab_ids::kGridHosts;
    EXPECT_EQ(t::closeActive(tabs), std::nullopt);
    // With no tabs there is nothing to wrap to; this guards the wrap-around arithmetic against an
    // empty list.
    EXPECT_EQ(t::cycle(TabsState{}, 1), std::nullopt);
}

// Gives each test a signed-in container whose HTTP traffic goes to a local responder and whose
// stores live in memory, so nothing is read from or written to the machine's own settings. The
// screen is not built here, since most tests first have to set answers or providers; they call
// show() when they are ready.
class HomeScreenTest : public ::testing::Test {
protected:
    HomeScreenTest()
    {
        // The handler has to be in place before the container exists, because the sign-in check
        // below already sends a request. It reads the fixture's members on every call, so a test
        // can change an answer at any time before the request.
        cloud.handler = [this](const HttpResponder::Request &request) { return answer(request); };
        AppDependencies dependencies;
        dependencies.apiUrl = cloud.baseUrl();
        dependencies.preferences = std::make_unique<MemoryPreferenceStore>();
        auto secure = std::make_unique<MemorySecureStore>();
        // A token has to be in the secure store before checkAuth runs, so the check finds a
        // session to confirm and the container ends up signed in as the user that /api/auth/me
        // returns.
        secure->values.insert(QStringLiteral("trvx-token"), QStringLiteral("tok"));
        dependencies.secureStore = std::move(secure);
        container = std::make_unique<AppContainer>(std::move(dependencies));
        runTask(container->authProvider().checkAuth());
        // Leaves the event socket disconnected, so each test starts from the same socket state and
        // the first-paint test can tell when the screen connects it.
        container->wsServiceProvider().disconnect();
    }

    // Takes things down in the order of their dependencies: the screen goes first because it works
    // on the container's providers, then the socket and the tabs are closed while the event loop
    // can still deliver what that triggers, and only then does the container go. The theme belongs
    // to the application and not to the container, so it is reinstalled for the next test.
    ~HomeScreenTest() override
    {
        screen.reset();
        container->wsServiceProvider().disconnect();
        container->tabsProvider().clear();
        processEvents();
        container.reset();
        installTheme(buildDarkTheme());
    }

    // Picks the first rule that matches, so the rule for creating a session, which also looks at
    // the method, has to stand before the general one for the same path. An unlisted path gets an
    // empty object with status 200 instead of an error, which keeps unrelated requests from
    // raising failures in a test.
    HttpResponder::Answer answer(const HttpResponder::Request &request)
    {
        if (request.target == "/api/auth/me")
            return {200, R"({"id":7,"email":"ada@example.com","name":"Ada Lovelace"})"};
        // The trailing slash separates a lookup of one host from the list. Any id is answered with
        // the same host, so a test that announces host 6 also gets a label back.
        if (request.target.startsWith("/api/hosts/"))
            return {200, R"({"id":5,"label":"db-1"})"};
        if (request.target == "/api/hosts")
            return {200, hostsJson};
        if (request.target == "/api/sessions" && request.method == "POST")
            return {200, R"({"session_id":"sess-1"})"};
        if (request.target == "/api/workspaces")
            return {200, workspacesJson};
        // A current version this high makes the update pill and the update notice appear, which
        // several tests wait for or check.
        if (request.target == "/api/public/version")
            return {200, R"({"current":"9.0.0","minimum":"0.0.1"})"};
        if (request.target == "/api/sessions")
            return {200, sessionsJson};
        if (request.target == "/api/auth/sso/conversion-status")
            return {ssoStatusCode, ssoStatus};
        return {200, "{}"};
    }

    // Builds a fresh screen over the existing container and lets its first events run. Assigning
    // over an existing screen would construct the new one before the old one is destroyed, so
    // tests that call this in a loop reset the screen at the end of each turn.
    void show(QSize size = {1280, 800})
    {
        screen = std::make_unique<HomeScreen>(homeScreenDependencies(*container));
        screen->resize(size);
        screen->show();
        processEvents();
    }

    TabsNotifier &tabs() { return container->tabsProvider(); }

    HttpResponder cloud;
    // The lists start out empty, so a test only sets the ones it is about. Each is returned as it
    // stands when the request comes in.
    QByteArray hostsJson = "[]";
    QByteArray workspacesJson = "[]";
    QByteArray sessionsJson = "[]";
    // Status and body are separate so a test can make just this endpoint fail; by default the
    // account is not eligible and no conversion dialog opens.
    int ssoStatusCode = 200;
    QByteArray ssoStatus = R"({"eligible":false})";
    std::unique_ptr<AppContainer> container;
    // Declared after the container, so even without the explicit reset it would be destroyed
    // before the container it depends on.
    std::unique_ptr<HomeScreen> screen;
};

// What the cloud had been asked, and the event socket's state, when the screen was first painted.
class FirstPaintWatch : public QObject {
public:
    // Only references are kept, so the responder and the socket have to outlive the watch. In the
    // test both belong to the fixture.
    FirstPaintWatch(const HttpResponder &cloud, const WebSocketService &socket) : _cloud(cloud), _socket(socket) {}

    bool painted = false;
    QList<QByteArray> askedBefore;
    QString socketBefore;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The snapshot is taken when the paint event arrives, before the widget handles it, so the
        // recorded state is what held on the way to the first paint. Later paints leave it alone,
        // since by then requests are expected.
        if (event->type() == QEvent::Paint && !painted) {
            painted = true;
            socketBefore = _socket.status();
            for (const auto &request : _cloud.requests)
                askedBefore << request.target;
        }
        // The event is passed on and never swallowed, so watching does not change how the screen
        // paints.
        return QObject::eventFilter(watched, event);
    }

private:
    const HttpResponder &_cloud;
    const WebSocketService &_socket;
};

// The lists and the event socket come after the first paint, never on the way to it:
// the screen comes into a window already on the screen, as after a sign-in.
TEST_F(HomeScreenTest, TheListsAndTheEventSocketWaitForTheFirstPaint)
{
    QWidget window;
    window.resize(1280, 800);
    auto *layout = new QVBoxLayout(&window);
    window.show();
    // The outer window has to be exposed before the screen is added. Otherwise the first paint
    // would wait for the window itself, and the test would cover startup instead of a screen
    // placed into a window that is already up.
    ASSERT_TRUE(waitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    processEvents();
    FirstPaintWatch watch(cloud, container->wsServiceProvider());
    auto *home = new HomeScreen(homeScreenDependencies(*container));
    // The filter goes on before the screen is laid out and shown, so the very first paint event
    // cannot slip past it.
    home->installEventFilter(&watch);
    // The layout hands the screen to the window as its parent, which also deletes it; the
    // fixture's own screen stays unset in this test.
    layout->addWidget(home);
    home->show();
    ASSERT_TRUE(waitUntil([&] { return watch.painted; }));
    EXPECT_EQ(watch.socketBefore, ws_status::kDisconnected);
    // Only the host list is checked here. Requests made by the sign-in in the constructor are
    // still in the recorded list, so it is not expected to be empty.
    EXPECT_FALSE(watch.askedBefore.contains("/api/hosts"));
    // The second half shows that the work is deferred and not dropped: the socket leaves the
    // disconnected state and the host list is asked for once the paint is over.
    EXPECT_TRUE(waitUntil([&] { return container->wsServiceProvider().status() != ws_status::kDisconnected; }));
    EXPECT_TRUE(waitUntil([&] {
        return std::any_of(cloud.requests.begin(), cloud.requests.end(),
                           [](const auto &request) { return request.target == "/api/hosts"; });
    }));
}

// After a restart the cloud's sessions come back in front: the first one's workspace is
// selected and shown, its tab in front (the grid in the grid layout), unless the person
// went to another view before they came. The sessions and the workspaces load once.
TEST_F(HomeScreenTest, ARestoredSessionComesToTheFrontInItsWorkspace)
{
    workspacesJson = R"([{"id":2,"name":"Dev","sort_order":0},{"id":3,"name":"Ops","sort_order":1}])";
    // The first session belongs to workspace 3 although workspace 2 sorts first, so a screen that
    // merely selected the first workspace would fail. The second session in workspace 2 must not
    // pull the front over to itself.
    sessionsJson = R"([{"session_id":"s-1","host_id":5,"host_label":"db-1","workspace_id":3},)"
                   R"({"session_id":"s-2","host_id":5,"host_label":"db-1","workspace_id":2}])";
    struct Case {
        const char *name;
        // Empty stands for the dashboard, the view of a fresh start. Any other view counts as a
        // choice the person has already made.
        QString viewBefore;
        QString layout;
        QString view;
        // Says whether the restored tab is expected to take the front; when false, the view must
        // stay as it was and the tab must not be active.
        bool fronted;
    };
    const QList<Case> cases{
        {"fresh start", QString(), QStringLiteral("tabs"), QStringLiteral("workspaces"), true},
        {"grid layout", QString(), QStringLiteral("grid"), QStringLiteral("workspaces"), true},
        {"the person went elsewhere", QStringLiteral("hosts"), QStringLiteral("tabs"), QStringLiteral("hosts"), false},
    };
    for (const Case &c : cases) {
        // The container and the responder are shared by all cases, so the request log is emptied
        // to let the counts at the end cover this case alone. View and layout are set before the
        // screen exists, as if they were remembered from before.
        cloud.requests.clear();
        container->sidebarViewProvider().set(c.viewBefore.isEmpty() ? QStringLiteral("dashboard") : c.viewBefore);
        container->hostTerminalLayoutProvider().set(c.layout);
        show();
        // Both sessions have to be back before anything is judged, otherwise the second could
        // still change the front after the checks.
        ASSERT_TRUE(waitUntil([&] { return tabs().state().tabs.size() == 2; })) << c.name;
        processEvents();
        const TerminalTab restored = tabs().state().tabs[0];
        ASSERT_EQ(restored.sessionId, "s-1") << c.name;
        EXPECT_EQ(container->sidebarViewProvider().state(), c.view) << c.name;
        if (c.fronted) {
            // Selecting needs the workspace list, which is loaded separately from the sessions, so
            // the selection may arrive later than the tabs.
            ASSERT_TRUE(waitUntil([&] { return container->workspacesProvider().state().selectedWorkspace(); })) << c.name;
            EXPECT_EQ(container->workspacesProvider().state().selectedWorkspace()->id, 3) << c.name;
            // In the grid layout the active id is that of workspace 3's grid and not the tab's
            // own, yet the tab's surface still has to be visible as one of the cards.
            EXPECT_EQ(tabs().state().activeTabId, c.layout == "grid" ? tab_ids::gridWorkspace(3) : restored.tabId) << c.name;
            EXPECT_TRUE(waitUntil([&] { return screen->surface(restored.tabId)->isVisible(); })) << c.name;
        } else {
            EXPECT_NE(tabs().state().activeTabId, restored.tabId) << c.name;
        }
        // Further rounds of events give a repeated load the chance to show up before the requests
        // are counted.
        processEvents(5);
        // The tabs restored from this device read the same workspaces list the view shows.
        for (const char *target : {"/api/sessions", "/api/workspaces"})
            EXPECT_EQ(std::count_if(cloud.requests.begin(), cloud.requests.end(),
                                    [&](const auto &request) { return request.target == target && request.method == "GET"; }),
                      1)
                << c.name << ": " << target << " is asked for once";
        // The screen goes before the tabs and workspaces are cleared, so no screen reacts to the
        // clearing. The next case then starts with nothing loaded and has to fetch both lists
        // again.
        screen.reset();
        tabs().clear();
        container->workspacesProvider().clear();
        processEvents();
    }
}

// The tab that was in front before the restart takes the front even when the cloud's first
// session came to the front before it was back, unless the person chose another tab
// meanwhile; a session restored after it leaves it in front.
TEST_F(HomeScreenTest, TheTabInFrontBeforeTheRestartTakesTheFrontWhenItComesBack)
{
    workspacesJson = R"([{"id":3,"name":"Ops","sort_order":0}])";
    struct Case {
        const char *name;
        // Each pair gives the tab whose return is announced and whether it was in front before the
        // restart; the order of the list is the order of return.
        QList<std::pair<int, bool>> restored; // the tab (0: the session, 1: the shell, 2: another shell), in front before
        bool chosenMeanwhile;
        int inFront;
    };
    const QList<Case> cases{
        {"the session, then the shell that was in front", {{0, false}, {1, true}}, false, 1},
        {"the shell in front first, then the session", {{1, true}, {0, false}}, false, 1},
        {"another tab chosen before the shell came back", {{0, false}, {1, true}}, true, 2},
    };
    for (const Case &c : cases) {
        container->sidebarViewProvider().set(QStringLiteral("dashboard"));
        show();
        // The responder's session list is empty here, so the tabs are made by hand and their
        // return is announced by emitting the signal. That makes the order of return fixed instead
        // of depending on the network.
        runTask(tabs().addRemoteTab(QStringLiteral("s-1"), 5, QStringLiteral("db-1"), 3));
        // A braced list is evaluated from left to right, so the session's id is read while it is
        // the only tab, and the two shells follow as indices 1 and 2.
        const QStringList ids{tabs().state().tabs.at(0).tabId, tabs().openLocalTerminal(3, false, false),
                              tabs().openLocalTerminal(3, false, false)};
        for (qsizetype i = 0; i < c.restored.size(); ++i) {
            // The other choice falls between the two announcements: in the third case the session
            // has come to the front, the person picks tab 2, and the shell that used to be in
            // front must then leave tab 2 active.
            if (i == 1 && c.chosenMeanwhile)
                tabs().setActiveTab(ids[2]);
            emit tabs().sessionsRestored(ids[c.restored[i].first], c.restored[i].second);
        }
        // In the second case the shell returns first and is marked as having been in front, so the
        // session announced after it does not displace it, and index 1 stays active.
        EXPECT_EQ(tabs().state().activeTabId, ids[c.inFront]) << c.name;
        EXPECT_EQ(container->sidebarViewProvider().state(), QStringLiteral("workspaces")) << c.name;
        screen.reset();
        tabs().clear();
        container->workspacesProvider().clear();
        processEvents();
    }
}

// A restored tab behind the one in front opens its shell at the size it will be shown at
// (the front tab's), not at 80×24 until it is first shown.
TEST_F(HomeScreenTest, AHiddenRestoredTabOpensAtTheSizeOfTheTabInFront)
{
    workspacesJson = R"([{"id":2,"name":"Dev","sort_order":0}])";
    // Both sessions share workspace 2, so the second tab lies behind the first in the same place
    // and will be shown at the same size.
    sessionsJson = R"([{"session_id":"s-1","host_id":5,"host_label":"db-1","workspace_id":2},)"
                   R"({"session_id":"s-2","host_id":5,"host_label":"db-1","workspace_id":2}])";
    show();
    ASSERT_TRUE(waitUntil([&] { return tabs().state().tabs.size() == 2; }));
    SshTerminalView *front = screen->surface(tabs().state().tabs[0].tabId)->sshView();
    SshTerminalView *behind = screen->surface(tabs().state().tabs[1].tabId)->sshView();
    // The wait is for the hidden view to be built without ever being shown; that is the moment its
    // terminal size is decided.
    ASSERT_TRUE(waitUntil([&] { return front->isVisible() && behind->built(); }));
    EXPECT_FALSE(behind->isVisible());
    const auto size = [](const SshTerminalView *view) { return std::pair(view->connection().columns(), view->connection().rows()); };
    // Without this check the comparison below could pass with both terminals still at 80x24.
    EXPECT_NE(size(front), std::pair(80, 24)) << "the window is larger than 80x24";
    EXPECT_EQ(size(behind), size(front));
}

// Walks the whole move to company sign-in: the status answer opens a dialog naming the company,
// the button sends the conversion, and the account is then signed out with its email kept for the
// sign-in that follows.
TEST_F(HomeScreenTest, AnEligibleAccountMovesToCompanySsoOnlyWhenAsked)
{
    ssoStatus = R"({"eligible":true,"company":{"id":1,"name":"Acme"}})";
    show();
    SsoConversionDialog *dialog = nullptr;
    // The dialog opens only once the status request has been answered, so the lookup is repeated
    // and the condition stores what it finds for the steps below.
    ASSERT_TRUE(waitUntil([&] { return (dialog = screen->findChild<SsoConversionDialog *>()) != nullptr; }));
    const QList<QLabel *> labels = dialog->findChildren<QLabel *>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel *label) {
        return label->text().startsWith("Your email domain is managed by Acme. If you continue");
    }));
    dialog->findChild<QPushButton *>(QStringLiteral("moveToCompanySso"))->click();
    // A missing token is the sign that the person has been signed out, which comes after the click
    // has gone through the cloud, hence the wait.
    ASSERT_TRUE(waitUntil([&] { return !container->authProvider().state().token; }));
    EXPECT_EQ(container->pendingSsoLoginEmailProvider().state(), "ada@example.com");
    EXPECT_TRUE(std::any_of(cloud.requests.begin(), cloud.requests.end(), [](const auto &request) {
        return request.target == "/api/auth/sso/convert-to-worker";
    }));
}

// Makes the status endpoint fail with 503 and checks three things together: one toast, one
// request, and no dialog. A retry would show up as a second request even if its toast were
// suppressed.
TEST_F(HomeScreenTest, AFailedSsoCheckIsShownOnceAndNotRetried)
{
    ssoStatusCode = 503;
    ssoStatus = R"({"message":"Down"})";
    show();
    ASSERT_TRUE(waitUntil([&] { return !AppToast::entries().isEmpty(); }));
    // Runs more events after the first toast, so a second toast or another request would have had
    // its turn before the counting.
    processEvents();
    EXPECT_EQ(AppToast::entries().size(), 1);
    const auto asked = std::count_if(cloud.requests.begin(), cloud.requests.end(), [](const auto &request) {
        return request.target == "/api/auth/sso/conversion-status";
    });
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(screen->findChild<SsoConversionDialog *>(), nullptr);
}

// Compares surfaces by pointer across layout and view switches. A surface that was rebuilt would
// look the same on screen but would have lost its terminal and its session, and only the address
// gives that away.
TEST_F(HomeScreenTest, EnteringTheGridKeepsEveryTabsSurfaceAlive)
{
    show();
    runTask(tabs().addRemoteTab(QStringLiteral("s-1"), 5, QStringLiteral("one"), std::nullopt));
    runTask(tabs().addRemoteTab(QStringLiteral("s-2"), 5, QStringLiteral("two"), std::nullopt));
    // The shell is opened for workspace 3 while the two remote tabs have no workspace, so the
    // hosts view and its grid concern only the first two tabs.
    const QString shell = tabs().openLocalTerminal(3, false);
    processEvents();
    QList<TerminalSurface *> before;
    for (const TerminalTab &tab : tabs().state().tabs)
        before.append(screen->surface(tab.tabId));
    ASSERT_FALSE(before.contains(nullptr));

    container->sidebarViewProvider().set(QStringLiteral("hosts"));
    // With a tab active in the hosts view, its surface takes the place of the content panel; the
    // other remote tab exists but stays hidden.
    tabs().setActiveTab(tabs().state().tabs[0].tabId);
    processEvents();
    EXPECT_TRUE(before[0]->isVisible());
    EXPECT_FALSE(screen->contentPanel()->isVisible());
    EXPECT_FALSE(before[1]->isVisible());

    container->hostTerminalLayoutProvider().set(QStringLiteral("grid"));
    // Changing the layout setting alone is not what puts the grid in front here: the grid's own id
    // is made the active one, as with a tab.
    tabs().setActiveTab(tab_ids::kGridHosts);
    processEvents();
    ASSERT_TRUE(screen->gridMode());
    for (int i = 0; i < tabs().state().tabs.size(); ++i)
        EXPECT_EQ(screen->surface(tabs().state().tabs[i].tabId), before[i]) << i;
    // Framed surfaces are the cards of the grid. Both remote tabs have to be visible at once
    // without overlapping, while the shell of workspace 3 stays out of this grid.
    EXPECT_TRUE(before[0]->isVisible() && before[0]->framed());
    EXPECT_TRUE(before[1]->isVisible() && before[1]->framed());
    EXPECT_FALSE(before[0]->geometry().intersects(before[1]->geometry()));
    EXPECT_FALSE(before[2]->isVisible());
    // The card the user types into is marked, one at a time.
    QApplication::setActiveWindow(screen.get());
    // Focus goes to card 1 and then to card 0, so the test sees the mark arrive and also leave
    // again. With two cards, 1 - focused is the other one.
    for (int focused : {1, 0}) {
        before[focused]->terminal()->setFocus();
        processEvents();
        EXPECT_TRUE(before[focused]->focusMarked()) << focused;
        EXPECT_FALSE(before[1 - focused]->focusMarked()) << focused;
    }
    // The shell's session is remembered while its surface is hidden, so the comparison after the
    // switches covers a tab that was not in view at all.
    TerminalSession *session = before[2]->session();
    ASSERT_NE(session, nullptr);

    container->hostTerminalLayoutProvider().set(QStringLiteral("tabs"));
    container->sidebarViewProvider().set(QStringLiteral("workspaces"));
    container->sidebarViewProvider().set(QStringLiteral("hosts"));
    processEvents();
    EXPECT_EQ(screen->surface(shell), before[2]);
    EXPECT_EQ(before[2]->session(), session) << "the shell's session outlived the layout and view switches";

    tabs().removeTab(tabs().state().tabs[0].tabId);
    processEvents();
    EXPECT_EQ(screen->surface(before[0]->tabId()), nullptr);
}

// Opens a host the way a person does, through the screen, and follows where the terminal ends up:
// in the workspace view, in the only workspace there is, below the tab strip, and later as a card
// in that workspace's grid.
TEST_F(HomeScreenTest, AnOpenedHostShowsItsTerminalUnderTheWorkspaceStrips)
{
    workspacesJson = R"([{"id":3,"name":"Ops","sort_order":0}])";
    hostsJson = R"([{"id":5,"label":"db-1","hostname":"10.0.0.5"}])";
    show();
    // The hosts and the workspaces are fetched up front, so opening the host does not depend on
    // when the screen's own deferred loads finish.
    runTask(container->accountListsProvider().hosts().fetch());
    runTask(container->workspacesProvider().refresh());
    screen->openHost(5, QStringLiteral("terminal"));
    // The tab can exist before its session does, so the wait is for the session id that comes with
    // the answer to the POST.
    ASSERT_TRUE(waitUntil([&] { return !tabs().state().tabs.isEmpty() && tabs().state().tabs[0].sessionId; }));
    processEvents();
    const TerminalTab tab = tabs().state().tabs[0];
    EXPECT_EQ(container->sidebarViewProvider().state(), QStringLiteral("workspaces"));
    EXPECT_EQ(tab.workspaceId, 3);
    TerminalSurface *ssh = screen->surface(tab.tabId);
    ASSERT_NE(ssh->sshView(), nullptr);
    EXPECT_TRUE(ssh->isVisible());
    WorkspaceTerminalStrip *strip = screen->workspacePanel()->terminalStrip();
    EXPECT_TRUE(strip->isVisible());
    // The surface and the strip can have different parents, so both are mapped to global
    // coordinates. The last pixel row of the strip is height - 1, and the terminal has to start
    // below it.
    EXPECT_GT(ssh->mapToGlobal(QPoint(0, 0)).y(), strip->mapToGlobal(QPoint(0, strip->height() - 1)).y());

    // A shell opened in the same workspace takes the front, and in the tabs layout that hides the
    // SSH terminal. The grid below then shows both side by side.
    const QString shell = tabs().openLocalTerminal(3);
    processEvents();
    EXPECT_TRUE(screen->surface(shell)->isVisible());
    EXPECT_FALSE(ssh->isVisible());

    container->hostTerminalLayoutProvider().set(QStringLiteral("grid"));
    tabs().setActiveTab(tab_ids::gridWorkspace(3));
    processEvents();
    EXPECT_TRUE(ssh->isVisible() && ssh->framed());
    EXPECT_TRUE(screen->surface(shell)->isVisible());
    EXPECT_FALSE(ssh->geometry().intersects(screen->surface(shell)->geometry()));
    saveScreenshot(screen.get(), QStringLiteral("home-workspace-grid"));
}

// Drives the tabs from the event socket by emitting its signals directly, so no server is
// involved. It covers sessions that appear, one that ends, and a host whose access is withdrawn.
TEST_F(HomeScreenTest, AnnouncedSessionsAndRevokedAccessChangeTheTabs)
{
    show();
    WebSocketService &socket = container->wsServiceProvider();
    emit socket.sessionCreated(QStringLiteral("s-1"), 5, QStringLiteral("one"), std::nullopt);
    emit socket.sessionCreated(QStringLiteral("s-2"), 5, QStringLiteral("two"), std::nullopt);
    emit socket.sessionCreated(QStringLiteral("s-3"), 6, QStringLiteral("other"), std::nullopt);
    // An announced session becomes a tab only after its host has been looked up over HTTP, so the
    // three tabs arrive later than the signals.
    ASSERT_TRUE(waitUntil([&] { return tabs().state().tabs.size() == 3; }));
    emit socket.sessionDestroyed(QStringLiteral("s-3"));
    EXPECT_EQ(tabs().state().tabs.size(), 2);
    const auto lookups = std::count_if(cloud.requests.begin(), cloud.requests.end(), [](const auto &request) {
        return request.target == "/api/hosts/5" || request.target == "/api/hosts/6";
    });
    // Two sessions on host 5 and one on host 6 make three lookups; the second session on host 5
    // asks again.
    EXPECT_EQ(lookups, 3) << "one host lookup per announced session";
    // Other events may already have raised toasts, so the check is on the difference and not on
    // the total.
    const qsizetype toastsBefore = AppToast::entries().size();
    // The two tabs left both belong to host 5, so withdrawing that host leaves no tab open; a
    // single toast covers both of them.
    emit socket.hostAccessRevoked(5, QStringLiteral("db-1"));
    EXPECT_TRUE(tabs().state().tabs.isEmpty()) << "every tab of the revoked host closed";
    processEvents();
    EXPECT_EQ(screen->surface(QStringLiteral("s-1")), nullptr);
    EXPECT_EQ(AppToast::entries().size(), toastsBefore + 1) << "the revocation is told once";
}

// Sends the same kind of key first to a focused terminal and then to the screen. A key event that
// a widget does not accept travels on to its parents, so the screen acts only on what the terminal
// leaves over.
TEST_F(HomeScreenTest, ShortcutsActOnlyOnKeysNoFocusedWidgetTook)
{
    show();
    container->sidebarViewProvider().set(QStringLiteral("hosts"));
    runTask(tabs().addRemoteTab(QStringLiteral("s-1"), 5, QStringLiteral("one"), std::nullopt));
    const QString shell = tabs().openLocalTerminal(3);
    processEvents();
    TerminalWidget *terminal = screen->surface(shell)->terminal();
    ASSERT_NE(terminal, nullptr);
    ASSERT_EQ(tabs().state().activeTabId, shell);

    // Ctrl+W would close the shell and Ctrl+[ would move from the second tab to the first, so an
    // unchanged tab count and active tab show that neither reached the screen.
    for (const Qt::Key key : {Qt::Key_W, Qt::Key_K, Qt::Key_BracketLeft}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier);
        QApplication::sendEvent(terminal, &press);
    }
    EXPECT_EQ(tabs().state().tabs.size(), 2) << "the terminal kept Ctrl+W for its program";
    EXPECT_EQ(tabs().state().activeTabId, shell) << "and Ctrl+[ too";

    // The shell is the last of two tabs, so one step forward wraps round to the first, the remote
    // tab. Ctrl+W then closes that one and leaves the shell.
    QKeyEvent next(QEvent::KeyPress, Qt::Key_BracketRight, Qt::ControlModifier);
    QApplication::sendEvent(screen.get(), &next);
    EXPECT_EQ(tabs().state().activeTabId, tabs().state().tabs[0].tabId);
    QKeyEvent close(QEvent::KeyPress, Qt::Key_W, Qt::ControlModifier);
    QApplication::sendEvent(screen.get(), &close);
    ASSERT_EQ(tabs().state().tabs.size(), 1);
    EXPECT_EQ(tabs().state().tabs[0].tabId, shell);

    // Measured relative to the current size, so the test does not depend on the default font size.
    const double size = container->settingsProvider().fontSize();
    QKeyEvent bigger(QEvent::KeyPress, Qt::Key_Equal, Qt::ControlModifier);
    QApplication::sendEvent(screen.get(), &bigger);
    EXPECT_EQ(container->settingsProvider().fontSize(), size + 1);
}

// Notes the English texts of several parts of a living screen, switches the language and expects
// the same widgets to change without being rebuilt by the test.
TEST_F(HomeScreenTest, EveryLabelFollowsALanguageSwitch)
{
    show();
    container->sidebarViewProvider().set(QStringLiteral("keys"));
    processEvents();
    const QString englishTitle = screen->contentPanel()->title()->text();
    const QString englishButton = screen->sidebar()->viewButton(QStringLiteral("dashboard"))->label();
    const QString englishStatus = screen->footer()->statusText()->text();
    container->settingsProvider().updateLanguageLocal(QStringLiteral("german"));
    processEvents();
    // The inequality shows that the text changed, and the comparison with l10n() shows that it
    // changed to the right string. Either alone would miss a case, such as a label that went
    // blank.
    EXPECT_NE(screen->contentPanel()->title()->text(), englishTitle);
    EXPECT_EQ(screen->contentPanel()->title()->text(), l10n().sshKeys());
    EXPECT_EQ(screen->sidebar()->viewButton(QStringLiteral("dashboard"))->label(), l10n().dashboard());
    EXPECT_NE(screen->sidebar()->viewButton(QStringLiteral("dashboard"))->label(), englishButton);
    EXPECT_NE(screen->footer()->statusText()->text(), englishStatus);
    EXPECT_EQ(screen->footer()->languageBadge()->text(), "Deutsch");
    // This view is opened only after the switch, so it covers a panel whose texts are in German
    // from its start. Its empty message appears once loading has finished, hence the wait.
    container->sidebarViewProvider().set(QStringLiteral("monitoring"));
    processEvents();
    auto *panel = qobject_cast<MonitoringPanel *>(screen->contentPanel()->currentPanel());
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(waitUntil([&] { return shownTexts(panel).contains(l10n().noMonitorsYet()); }));
    // l10n() is not tied to this container, so English is put back for the tests that follow.
    container->settingsProvider().updateLanguageLocal(QStringLiteral("english"));
}

// Follows the sidebar through hover, leave and pin. Hovering lays the wide sidebar over the
// content, whereas pinning makes room for it, so the content may move only in the second case.
TEST_F(HomeScreenTest, TheHoveredSidebarWidensOverTheContentWithoutResizingIt)
{
    show();
    Sidebar *sidebar = screen->sidebar();
    QWidget *content = screen->contentPanel();
    // The animation ends when it ends: a loaded machine may take longer than its duration.
    const auto settlesAt = [&](int width) { return waitUntil([&] { return sidebar->width() == width; }); };
    const QRect contentBefore = content->geometry();
    const QPoint contentLeft = content->mapToGlobal(QPoint(0, 0));
    ASSERT_EQ(sidebar->width(), Sidebar::kCollapsedWidth);

    // The enter event is made by hand and sent straight to the sidebar, so the test does not
    // depend on where the real pointer is.
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), sidebar->mapToGlobal(QPointF(10, 10)));
    QApplication::sendEvent(sidebar, &enter);
    EXPECT_TRUE(settlesAt(Sidebar::kExpandedWidth));
    EXPECT_EQ(content->geometry(), contentBefore);
    EXPECT_EQ(content->mapToGlobal(QPoint(0, 0)), contentLeft) << "the content stays where it was";
    // A point 20 to the right of the content's left edge lies under the widened sidebar. Asking
    // the screen which widget is there checks the stacking order, which geometry alone cannot
    // tell.
    const QPoint overContent = screen->mapFromGlobal(contentLeft + QPoint(20, 40));
    QWidget *top = screen->childAt(overContent);
    EXPECT_TRUE(top == sidebar || sidebar->isAncestorOf(top)) << "the widened sidebar lies over the content";

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(sidebar, &leave);
    // While it closes it still lies over the content: a pointer there, beside the strip,
    // is over the content and opens nothing.
    ASSERT_GT(sidebar->width(), Sidebar::kCollapsedWidth);
    // This point is outside the collapsed strip but still inside the closing sidebar, which
    // receives the enter event. It must not open again, so it is expected to settle at the
    // collapsed width.
    const QPointF besideTheStrip(Sidebar::kCollapsedWidth + 30, 40);
    QEnterEvent besideEnter(besideTheStrip, besideTheStrip, sidebar->mapToGlobal(besideTheStrip));
    QApplication::sendEvent(sidebar, &besideEnter);
    EXPECT_TRUE(settlesAt(Sidebar::kCollapsedWidth));

    container->sidebarPinnedProvider().toggle();
    EXPECT_TRUE(settlesAt(Sidebar::kExpandedWidth));
    // Pinning pushes the content right by the difference of the two widths and not by the whole
    // expanded width, since the collapsed strip already had its place.
    const int pinnedLeft = contentLeft.x() + Sidebar::kExpandedWidth - Sidebar::kCollapsedWidth;
    EXPECT_TRUE(waitUntil([&] { return content->mapToGlobal(QPoint(0, 0)).x() == pinnedLeft; }))
        << "a pinned sidebar takes its room";
}

// Steps through several real views and checks which header buttons each one gets. Absent buttons
// are checked along with present ones, because buttons left over from the previous view would
// otherwise go unnoticed.
TEST_F(HomeScreenTest, HeaderBarAndAddButtonsFollowTheView)
{
    show();
    ContentPanel *content = screen->contentPanel();
    EXPECT_FALSE(content->headerBar()->isVisible()) << "the dashboard has no header bar";
    const auto has = [&](const char *name) { return content->headerButton(QString::fromLatin1(name)) != nullptr; };
    container->sidebarViewProvider().set(QStringLiteral("hosts"));
    processEvents();
    EXPECT_TRUE(has("addMenu") && has("layoutGrid") && !has("labelledAdd"));
    container->sidebarViewProvider().set(QStringLiteral("projects"));
    processEvents();
    EXPECT_TRUE(has("labelledAdd") && !has("layoutGrid"));
    container->sidebarViewProvider().set(QStringLiteral("machines"));
    processEvents();
    EXPECT_TRUE(has("addButton") && has("refresh"));
    container->sidebarViewProvider().set(QStringLiteral("knownHosts"));
    processEvents();
    EXPECT_TRUE(!has("addButton") && !has("addMenu") && has("layoutList"));
    EXPECT_EQ(content->title()->text(), l10n().knownHosts());
    container->sidebarViewProvider().set(QStringLiteral("monitoring"));
    processEvents();
    EXPECT_EQ(content->title()->text(), "Monitoring");
}

// The frame's header shows what each view asks for and nothing else, whoever registers it.
TEST_F(HomeScreenTest, TheHeaderShowsTheActionsARegisteredViewAsksFor)
{
    SessionHooks hooks;
    // A registry of the test's own, with callbacks that do nothing, holds only the four made-up
    // views, so the result cannot depend on what the app registers.
    FeatureRegistry features{hooks, [](const FeatureRefresh &) {}, [](const FeatureEvent &) {}, {}};
    // The menu entry's condition reads this variable by reference, so changing it later changes
    // what the entry answers the next time it is asked.
    bool allowed = false;
    QStringList ran;
    // The action keeps its own copy of the type, since the parameter is gone by the time a click
    // runs it. The shared list records what ran and in which order.
    const auto add = [&ran](const QString &type) {
        return FeatureAddAction{type, [&ran, type](FeatureContext) { ran.append(type); }};
    };
    Feature feature;
    // Each view asks for a different set: nothing, a conditional menu with refresh, all three of
    // add button, layout toggle and labelled add, or no header bar at all.
    feature.views = {
        {.id = "plain", .icon = LineIcon::Server, .label = [] { return QString("Plain"); }},
        {.id = "menu",
         .icon = LineIcon::Server,
         .label = [] { return QString("Menu"); },
         .headerActions = {.addMenu = {{LineIcon::Folder, [] { return QString("Add folder"); }, [] { return QString(); },
                                        "folder", [&allowed] { return allowed; }}},
                           .refresh = [&ran](FeatureContext) { ran.append("refresh"); }}},
        {.id = "labelled",
         .icon = LineIcon::Server,
         .label = [] { return QString("Labelled"); },
         .addLabel = [] { return std::optional<QString>("New thing"); },
         .addType = "thing",
         .headerActions = {.addButton = true, .layoutToggle = true, .labelledAdd = true}},
        {.id = "bare", .icon = LineIcon::Server, .label = [] { return QString("Bare"); }, .headerBar = false},
    };
    feature.addActions = {add("folder"), add("thing")};
    features.add(std::move(feature));
    const HomeScreenDependencies app = homeScreenDependencies(*container);
    // The members are given by position, so this list has to keep the order of the struct's
    // fields. It takes everything from the app's dependencies except the feature registry, where
    // the test's own stands.
    const HomeScreenDependencies d{app.auth, app.socket, app.settings, app.theme, app.runtimeConfig, app.webPortal,
                                   app.urlLauncher, app.sidebarView, app.viewLayout, app.hostTerminalLayout,
                                   app.settingsSection, app.sidebarPinned, app.tabs, app.workspaces, app.update,
                                   app.localPty, app.reporter, app.pendingSsoEmail, app.lists, app.events, features,
                                   app.knownHosts, app.log, app.sftpPreferences, app.workspaceGridSettings,
                                   app.workspaceExpanded, app.terminalServices};
    // The frame and the task scope are declared before the panel because its context callback
    // refers to both; they are destroyed after it.
    QWidget frame;
    TaskScope tasks;
    ContentPanel content(d, {[](const QString &, std::function<void(bool)>) { return new QWidget; },
                             [](QWidget *parent) { return new QWidget(parent); }, [&] { return FeatureContext{&frame, tasks}; }});
    content.resize(900, 600);
    content.show();
    // Switches to a view and returns the buttons found, always in the order of the list in the
    // loop. The expected lists have to be written in that order, whatever the order on screen.
    const auto shown = [&](const QString &view) {
        container->sidebarViewProvider().set(view);
        processEvents();
        QStringList names;
        for (const char *name : {"addMenu", "addButton", "labelledAdd", "layoutList", "refresh"})
            if (content.headerButton(QString::fromLatin1(name)))
                names.append(QString::fromLatin1(name));
        return names;
    };
    const auto click = [&](const char *name) {
        auto *button = qobject_cast<QAbstractButton *>(content.headerButton(QString::fromLatin1(name)));
        // An assertion inside a lambda only leaves the lambda; here that is enough to avoid
        // clicking a null button, and the test goes on with the failure recorded.
        ASSERT_NE(button, nullptr) << name;
        button->click();
    };

    EXPECT_EQ(shown("plain"), QStringList()) << "a view that asks for nothing gets nothing";
    EXPECT_EQ(content.title()->text(), "Plain");
    // isVisibleTo asks whether the bar would show if the panel does, so the answer does not hang
    // on the state of the window.
    EXPECT_TRUE(content.headerBar()->isVisibleTo(&content));
    EXPECT_EQ(shown("menu"), QStringList({"refresh"})) << "a menu without an entry the user may use is not shown";
    allowed = true;
    // Goes through another view first, so that returning to the menu view is a real change and the
    // condition is asked again.
    container->sidebarViewProvider().set("plain");
    EXPECT_EQ(shown("menu"), QStringList({"addMenu", "refresh"}));
    click("refresh");
    EXPECT_EQ(shown("labelled"), QStringList({"addButton", "labelledAdd", "layoutList"}));
    // The add button and the labelled one both run the view's add type, so "thing" is recorded
    // twice after the earlier "refresh".
    click("addButton");
    click("labelledAdd");
    EXPECT_EQ(ran, QStringList({"refresh", "thing", "thing"}));
    shown("bare");
    EXPECT_FALSE(content.headerBar()->isVisibleTo(&content));
}

// Covers parts of the frame that depend on the account, the version, the theme and the language.
// The account menu is built directly instead of being popped up, which would wait for input, and
// each built menu is deleted by the test.
TEST_F(HomeScreenTest, AccountMenuAndUpdateNoticeFollowTheState)
{
    show();
    // The pill appears only once the version request has been answered, so the notice is checked
    // after this wait.
    ASSERT_TRUE(waitUntil([&] { return screen->footer()->updatePill()->isVisible(); }));
    EXPECT_TRUE(screen->updateNotice()->isVisible());
    screen->updateNotice()->findChild<QToolButton *>(QStringLiteral("updateDismiss"))->click();
    EXPECT_FALSE(screen->updateNotice()->isVisible());
    EXPECT_EQ(screen->header()->avatar()->initials(), "AL");

    // The theme entry names the theme it would switch to: in the light theme it reads "Dark Mode",
    // and triggering it sets dark.
    container->themeProvider().setTheme(QStringLiteral("light"));
    QMenu *menu = screen->header()->buildAccountMenu();
    EXPECT_EQ(menu->findChild<QAction *>(QStringLiteral("theme"))->text(), "Dark Mode");
    menu->findChild<QAction *>(QStringLiteral("theme"))->trigger();
    EXPECT_EQ(container->themeProvider().state(), ThemeMode::Dark);
    delete menu;

    // Every entry in the user's language.
    container->settingsProvider().updateLanguageLocal(QStringLiteral("german"));
    // A new menu is built after the switch. The theme is dark by now, so the theme entry offers
    // the light one, "Heller Modus".
    menu = screen->header()->buildAccountMenu();
    QStringList entries;
    for (const char *id : {"profile", "account", "theme", "language", "messages", "settings", "logout"})
        entries << menu->findChild<QAction *>(QString::fromLatin1(id))->text();
    delete menu;
    // English is restored before the comparison, so the language is back even when the texts do
    // not match.
    container->settingsProvider().updateLanguageLocal(QStringLiteral("english"));
    EXPECT_EQ(entries, (QStringList{"Profil", "Kontoeinstellungen", "Heller Modus", "Sprache", "Nachrichten", "Einstellungen", "Abmelden"}));
}

// Takes screenshots of the hosts view and the dashboard in both themes, and checks that the main
// parts are shown whole and not cut off or covered.
TEST_F(HomeScreenTest, LooksFinishedInBothThemes)
{
    for (const QString &theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        container->themeProvider().setTheme(theme);
        // The provider only holds the choice here; the test installs the theme itself, before the
        // screen is built, so the widgets are created under it.
        installTheme(container->themeProvider().theme());
        // Light is taken with the sidebar pinned and dark with it collapsed, so two passes cover
        // both widths of the frame.
        container->sidebarPinnedProvider().setPinned(theme == QLatin1String("light"));
        container->sidebarViewProvider().set(QStringLiteral("hosts"));
        show();
        ASSERT_TRUE(waitUntil([&] { return screen->footer()->updatePill()->isVisible(); }));
        processEvents();
        saveScreenshot(screen.get(), QStringLiteral("home-") + theme);
        for (QWidget *widget : QList<QWidget *>{screen->header(), screen->header()->accountButton(),
                                               screen->header()->askAiButton(), screen->header()->supportButton(),
                                               screen->sidebar(), screen->footer(), screen->footer()->statusText(),
                                               screen->footer()->versionBadge(), screen->footer()->updatePill(),
                                               screen->contentPanel()->title(), screen->updateNotice()})
            EXPECT_TRUE(showsWhole(screen.get(), widget)) << theme.toStdString();
        container->sidebarViewProvider().set(QStringLiteral("dashboard"));
        processEvents();
        auto *dashboard = qobject_cast<DashboardPanel *>(screen->contentPanel()->currentPanel());
        ASSERT_NE(dashboard, nullptr);
        // The cards' values are read only after loading has ended, because until then they do not
        // hold their final texts.
        ASSERT_TRUE(waitUntil([&] { return !dashboard->loading(); }));
        processEvents();
        saveScreenshot(screen.get(), QStringLiteral("home-dashboard-") + theme);
        // The greeting uses the first word of the name "Ada Lovelace".
        EXPECT_EQ(dashboard->welcome()->text(), "Welcome, Ada");
        EXPECT_EQ(dashboard->card(QStringLiteral("accountReadiness"))->value()->text(), l10n().setupRequired());
        EXPECT_TRUE(showsWhole(screen.get(), dashboard->welcome()));
        EXPECT_TRUE(showsWhole(screen.get(), dashboard->refreshButton()));
        for (const QString &card : {QStringLiteral("invitations"), QStringLiteral("myNetwork"), QStringLiteral("accountReadiness")})
            EXPECT_TRUE(showsWhole(screen.get(), dashboard->card(card)->value())) << card.toStdString();
        screen.reset();
    }
}

// A theme is installed while Qt walks every widget of the app: every view takes it, shown
// in turn with its list filled, beside an SSH tab whose assistant shows a kept conversation.
TEST_F(HomeScreenTest, EveryViewTakesThemeSwitches)
{
    hostsJson = R"([{"id":5,"label":"db-1","hostname":"10.0.0.5"},{"id":6,"label":"web-1","hostname":"10.0.0.6"}])";
    show();
    runTask(container->accountListsProvider().hosts().fetch());
    runTask(tabs().addRemoteTab(QStringLiteral("s-1"), 5, QStringLiteral("db-1"), std::nullopt));
    const QString tabId = tabs().state().tabs[0].tabId;
    // Three messages are kept in the tab before the assistant opens, so the panel has to build its
    // bubbles from the conversation, and the count of 3 can be checked again after the switches.
    for (const QString &role : {QStringLiteral("user"), QStringLiteral("assistant"), QStringLiteral("user")})
        tabs().appendAiMessage(tabId, AiHistoryService::localMessage(QStringLiteral("df -h shows /var at 98 %"), role));
    tabs().setAiPanelOpen(tabId, true);
    container->sidebarViewProvider().set(QStringLiteral("hosts"));
    tabs().setActiveTab(tabId);
    AiAgentPanel *assistant = nullptr;
    // The pointer found here is used until the end of the test, so the later checks also expect
    // the panel to live through every theme and view switch.
    ASSERT_TRUE(waitUntil([&] {
        assistant = screen->findChild<AiAgentPanel *>();
        return assistant && assistant->isVisible() && assistant->bubbles().size() == 3;
    }));
    // Goes to light and then to dark. Because it ends in dark, the light theme at the start of the
    // next call is a real change again.
    const auto switchTwice = [&] {
        for (const QString &theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
            container->themeProvider().setTheme(theme);
            installTheme(container->themeProvider().theme());
            processEvents();
        }
    };
    switchTwice();
    EXPECT_EQ(assistant->bubbles().size(), 3);
    QStringList shown;
    for (const FeatureView *view : container->features().views()) {
        container->sidebarViewProvider().set(view->id);
        processEvents();
        switchTwice();
        // Some views may have no panel in the content area, so only those with one are collected;
        // the check after the loop makes sure that the walk did show well-known ones.
        if (screen->contentPanel()->currentPanel())
            shown << view->id;
    }
    EXPECT_TRUE(shown.contains(QStringLiteral("hosts")) && shown.contains(QStringLiteral("projects"))) << shown.join(u' ').toStdString();
    container->sidebarViewProvider().set(QStringLiteral("hosts"));
    tabs().setActiveTab(tabId);
    processEvents();
    switchTwice();
    EXPECT_TRUE(waitUntil([&] { return assistant->isVisible() && assistant->bubbles().size() == 3; }));
}

namespace {

// Where a widget sits under the screen, the same in two walks of the same views.
QString widgetPath(const QWidget *widget, const QWidget *root)
{
    // Each step is class#name[index], so an unnamed third label in a frame called card reads
    // QFrame#card[0]/QLabel#[2]. No shown text goes into it, which is what lets the same place be
    // found again in another language.
    QStringList steps;
    for (const QWidget *at = widget; at && at != root; at = at->parentWidget()) {
        int index = 0;
        if (const QWidget *parent = at->parentWidget()) {
            for (const QObject *sibling : parent->children()) {
                if (sibling == at)
                    break;
                // Only earlier siblings of exactly the same class are counted, so a widget of
                // another class added in front does not shift the index.
                index += sibling->metaObject() == at->metaObject() ? 1 : 0;
            }
        }
        steps.prepend(QString::fromLatin1(at->metaObject()->className()) + QLatin1Char('#') + at->objectName()
                      + QLatin1Char('[') + QString::number(index) + QLatin1Char(']'));
    }
    return steps.join(QLatin1Char('/'));
}

// Every text the shown widgets of the screen present, by where it is: labels, buttons,
// tool tips, placeholders, tab titles, and what the rows of list and table views draw.
QMap<QString, QString> textsByPlace(QWidget *root)
{
    QMap<QString, QString> texts;
    // Blank texts are left out, so every stored value has something to compare. The label after
    // the colon tells apart several texts of one widget, such as its tool tip and its caption.
    const auto keep = [&](const QWidget *widget, const char *what, const QString &text) {
        if (!text.trimmed().isEmpty())
            texts.insert(widgetPath(widget, root) + QLatin1Char(':') + QLatin1String(what), text);
    };
    for (QWidget *widget : root->findChildren<QWidget *>()) {
        // Hidden widgets are skipped, since their texts may belong to another view or may not have
        // been filled in yet.
        if (!widget->isVisible())
            continue;
        // Tool tips are read for every kind of widget; the chain below then picks the one kind of
        // text that fits the widget's class.
        keep(widget, "tooltip", widget->toolTip());
        if (const auto *label = qobject_cast<QLabel *>(widget))
            keep(widget, "text", label->text());
        else if (const auto *button = qobject_cast<QAbstractButton *>(widget))
            keep(widget, "text", button->text());
        else if (const auto *edit = qobject_cast<QLineEdit *>(widget))
            keep(widget, "placeholder", edit->placeholderText());
        else if (const auto *tabs = qobject_cast<QTabBar *>(widget))
            for (int i = 0; i < tabs->count(); ++i)
                keep(widget, "tab", tabs->tabText(i));
        else if (const auto *view = qobject_cast<QAbstractItemView *>(widget); view && view->model()) {
            // Rows drawn by a delegate hold their texts in the model: a record list's every
            // drawn text, another model's shown cells and column names.
            const QAbstractItemModel *model = view->model();
            const auto *records = qobject_cast<const RecordListModel *>(model);
            // At most 200 rows are read, which bounds the walk on a long list.
            for (int row = 0; row < std::min(model->rowCount(), 200); ++row) {
                const QString at = QStringLiteral("row%1").arg(row);
                // A record list hands over all the texts of a row through one role at column 0, so
                // its columns are not read as well. They are stored as row0.0, row0.1 and so on.
                if (records) {
                    const QStringList drawn = model->index(row, 0).data(RecordListModel::TextsRole).toStringList();
                    for (qsizetype i = 0; i < drawn.size(); ++i)
                        keep(widget, qPrintable(at + QLatin1Char('.') + QString::number(i)), drawn[i]);
                    continue;
                }
                for (int column = 0; column < model->columnCount(); ++column)
                    keep(widget, qPrintable(at + QLatin1Char('.') + QString::number(column)),
                         model->index(row, column).data().toString());
            }
            // Column names are read only for other models; a record list skips this loop because
            // its condition is false from the start.
            for (int column = 0; !records && column < model->columnCount(); ++column)
                keep(widget, qPrintable(QStringLiteral("header%1").arg(column)),
                     model->headerData(column, Qt::Horizontal).toString());
        }
    }
    return texts;
}

// The add actions the views offer: the header's button and the entries of its menu.
QStringList addTypesOf(const FeatureRegistry &features)
{
    QStringList types;
    for (const FeatureView *view : features.views()) {
        if (!view->addType.isEmpty())
            types.append(view->addType);
        for (const FeatureAddMenuEntry &entry : view->headerActions.addMenu)
            types.append(entry.addType);
    }
    // A view's own add type can also appear in a menu, so duplicates are dropped to open each
    // dialog once.
    types.removeDuplicates();
    return types;
}

} // namespace

// Every view of the signed-in frame, with the rows its lists draw, and the dialog of every add
// action walked in English, then in German: no widget or row shows in German the English text
// it showed, whether a literal or put together at run time, unless German writes it the same
// (product and protocol names, the user's own data).
TEST_F(HomeScreenTest, EveryViewInGermanShowsNoEnglishText)
{
    hostsJson = R"([{"id":5,"label":"db-1","hostname":"10.0.0.5"},{"id":6,"label":"web-1","hostname":"10.0.0.6"}])";
    show();
    runTask(container->accountListsProvider().hosts().fetch());
    // The view's id goes in front of each place, because different views can have widgets at the
    // same path under the screen.
    const auto walk = [&] {
        QMap<QString, QString> texts;
        for (const FeatureView *view : container->features().views()) {
            container->sidebarViewProvider().set(view->id);
            processEvents(5);
            const QMap<QString, QString> shown = textsByPlace(screen.get());
            for (auto it = shown.cbegin(); it != shown.cend(); ++it)
                texts.insert(view->id + QLatin1Char('|') + it.key(), it.value());
        }
        return texts;
    };
    // The dialog of every add action, as it opens and before anything is typed.
    const QStringList addTypes = addTypesOf(container->features());
    const auto walkDialogs = [&] {
        QMap<QString, QString> texts;
        // The actions start their work in this scope, so it has to live until every dialog of the
        // walk has been closed.
        TaskScope dialogs;
        container->sidebarViewProvider().set(QStringLiteral("hosts"));
        processEvents(5);
        for (const QString &type : addTypes) {
            // An action that did not run opens no dialog, so the walk moves on without waiting for
            // one.
            if (!container->features().runAddAction(type, {screen.get(), dialogs}))
                continue;
            QDialog *dialog = nullptr;
            // The dialog may open some time after the action returns, so visible top-level dialogs
            // are searched for up to 2000 ms. An action that opens none within that time is passed
            // over.
            waitUntil([&] {
                for (QWidget *top : QApplication::topLevelWidgets())
                    if (auto *shown = qobject_cast<QDialog *>(top); shown && shown->isVisible())
                        dialog = shown;
                return dialog != nullptr;
            }, 2000);
            if (!dialog)
                continue;
            processEvents(5);
            const QMap<QString, QString> shown = textsByPlace(dialog);
            for (auto it = shown.cbegin(); it != shown.cend(); ++it)
                texts.insert(QStringLiteral("add ") + type + QLatin1Char('|') + it.key(), it.value());
            // The dialog is rejected, so nothing is created, and its closing is processed before
            // the next action; otherwise the next search could find this one again.
            dialog->reject();
            processEvents(5);
        }
        return texts;
    };
    QMap<QString, QString> english = walk();
    // Adding the second map cannot overwrite entries of the first, since the dialog keys start
    // with "add " and the type.
    english.insert(walkDialogs());
    container->settingsProvider().updateLanguageLocal(QStringLiteral("german"));
    processEvents();
    QMap<QString, QString> german = walk();
    german.insert(walkDialogs());
    // Two guards against an empty success: if the dialogs had not opened or the rows had not been
    // read, there would be nothing to compare and the final check would pass.
    EXPECT_GT(english.keys().filter(QStringLiteral("add host|")).size(), 5) << "the host dialog was walked";
    EXPECT_FALSE(english.keys().filter(QStringLiteral(":row")).isEmpty()) << "rows drawn by delegates were read";
    container->settingsProvider().updateLanguageLocal(QStringLiteral("english"));
    // Written the same in German, the user's own data, or sample values of a form.
    static const QSet<QString> same{"SSH", "SFTP", "Tarvex", "Name", "Host", "Hosts", "Port", "Status", "Dashboard",
                                    "Monitoring", "Snippets", "Workspaces", "Ada Lovelace", "ada@example.com", "db-1",
                                    "web-1", "English", "Deutsch", "Team", "Support", "Terminal", "Details",
                                    "Hostname", "Host / IP", "optional", "Passphrase (optional)", "Online", "Offline",
                                    "root", "Administrator", "Windows Server"};
    // Two letters in a row make a word. Texts of digits, signs or a single letter read the same in
    // both languages and are not reported.
    static const QRegularExpression letters(QStringLiteral("[A-Za-z]{2,}"));
    static const QRegularExpression markup(QStringLiteral("<[^>]*>"));
    QStringList left;
    // A place missing from the German walk gives an empty string, which never equals a stored
    // English text, so only places seen in both languages can be reported.
    for (auto it = english.cbegin(); it != english.cend(); ++it) {
        // Tool tips are plain text wrapped in a paragraph; the product's name has no language.
        QString shown = german.value(it.key());
        // Tags are removed before looking the text up, so "<p>Port</p>" becomes "Port" and is
        // found in the set. The comparison of the two languages still uses the raw texts.
        shown.remove(markup);
        QString words = shown;
        words.remove(QStringLiteral("Tarvex"));
        if (german.value(it.key()) == it.value() && letters.match(words).hasMatch() && !same.contains(shown.trimmed()))
            left << it.key() + QStringLiteral(" = ") + shown;
    }
    EXPECT_TRUE(left.isEmpty()) << left.size() << " English texts in German:\n" << left.join(QLatin1Char('\n')).toStdString();
}

// Walking the signed-in frame with Tab, every stop shows where the keyboard is, in both
// themes: the header's and sidebar's buttons as much as the host cards.
TEST_F(HomeScreenTest, EveryTabStopShowsAFocusRing)
{
    hostsJson = R"([{"id":5,"label":"db-1","hostname":"10.0.0.5"},{"id":6,"label":"web-1","hostname":"10.0.0.6"}])";
    // As the app's main() installs it.
    FocusRing ring;
    // The ring works as an event filter on the whole application, so it is removed at the end,
    // before the local object goes out of scope.
    qApp->installEventFilter(&ring);
    for (const QString &theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        container->themeProvider().setTheme(theme);
        installTheme(container->themeProvider().theme());
        container->sidebarViewProvider().set(QStringLiteral("hosts"));
        show();
        runTask(container->accountListsProvider().hosts().fetch());
        QApplication::setActiveWindow(screen.get());
        // Keyboard focus takes effect only in the active window, so the walk cannot start before
        // the window system has made it active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(screen.get()));
        // Focus starts on a known stop and with the Tab reason, so it counts as keyboard focus and
        // not as focus gained by a click.
        screen->header()->accountButton()->setFocus(Qt::TabFocusReason);
        processEvents();
        const QList<QWidget *> cycle = tabCycle();
        // A walk that found almost no stops would pass without having tested anything.
        ASSERT_GT(cycle.size(), 4) << theme.toStdString();
        const QColor background = screen->palette().color(QPalette::Window);
        QStringList unmarked;
        for (int i = 0; i < cycle.size(); ++i) {
            QWidget *stop = cycle[i];
            // Moving focus to the next stop first makes sure this one is drawn without it. The
            // modulo sends the last stop back to the first, and with more than four stops the next
            // one is always another widget.
            cycle[(i + 1) % cycle.size()]->setFocus(Qt::TabFocusReason);
            processEvents();
            const QImage before = stop->grab().toImage();
            stop->setFocus(Qt::TabFocusReason);
            processEvents();
            const QImage after = stop->grab().toImage();
            // The two pictures differ by what focus adds. Fewer ring pixels visible against the
            // background than the stop is high counts as unmarked, so a button 32 high needs at
            // least 32 of them.
            if (visibleRingPixels(before, after, background) < stop->height())
                unmarked << describe(stop);
        }
        EXPECT_TRUE(unmarked.isEmpty()) << theme.toStdString() << ": " << unmarked.join(QStringLiteral(", ")).toStdString();
        screen.reset();
    }
    qApp->removeEventFilter(&ring);
}

// Checks both sides of the footer's narrow layout on one screen, so the change on resizing is
// covered and not just the state at creation.
TEST_F(HomeScreenTest, NarrowWindowCentresTheFooter)
{
    show({499, 700});
    EXPECT_TRUE(screen->footer()->centred());
    screen->resize(900, 700);
    processEvents();
    EXPECT_FALSE(screen->footer()->centred());
}

} // namespace

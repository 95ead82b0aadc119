/*
 * Drives the terminal tabs through a real AppContainer whose cloud is a scripted HTTP responder
 * and whose stores live in memory. A test sets the fixture's JSON and status fields, calls the
 * notifier, then checks its state, the requests received, the records stored for the account and
 * device, and the errors reported. A restart is imitated by clear() followed by loading the
 * cloud's sessions and the device's records, in either order. Tasks are run to their end with
 * runTask, while work that goes on in the background, such as saving records, has to be awaited
 * with waitUntil before the next step relies on it.
 */
#include "features/terminal/tabs_notifier.h"

#include "app/app_container.h"
#include "http_responder.h"
#include "memory_preference_store.h"
#include "memory_secure_store.h"
#include "vault/vault_notifier.h"
#include "features/workspaces/workspaces_notifier.h"
#include "cloud/network_device_id_service.h"
#include "cloud/sentry_reporter.h"
#include "vault/sodium_crypto_provider.h"
#include "vault/sodium_crypto_service.h"
#include "storage/storage_service.h"
#include "features/terminal/workspace_session_store.h"
#include "test_loop.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

TerminalTab tab(const QString &id, const QString &type, const QString &group, std::optional<qint64> workspace = {},
                qint64 host = 1)
{
    TerminalTab made;
    made.tabId = id;
    made.type = type;
    made.group = group;
    made.workspaceId = workspace;
    made.host.id = host;
    made.title = id;
    return made;
}

TEST(TabsAfterClose, ChoosesTheGridThePanelOrTheLastTabOfTheGroup)
{
    const QString hosts = tab_ids::kHostsGroup;
    const QString workspaces = tab_ids::kWorkspacesGroup;
    // The candidates are the tabs that remain after the close, and grid says whether the group is
    // shown as a grid.
    struct Case {
        const char *name;
        QString group;
        QList<TerminalTab> candidates;
        std::optional<qint64> workspace;
        bool grid;
        QString expected;
    };
    // A grid stays in front only while an ssh or shell tab of the same group and workspace
    // remains. With x in workspace 3 the answer is "grid-workspace-3"; with only the sftp tab s
    // there it is s itself; with only o in workspace 4 nothing counts for workspace 3 and the
    // group's content page is chosen. Outside a grid the last candidate wins, so a and b give b.
    const QList<Case> cases{
        {"only tab of hosts, tabs layout", hosts, {}, {}, false, QStringLiteral("content-hosts")},
        {"hosts grid with a terminal left", hosts, {tab("a", "ssh", hosts)}, {}, true, QStringLiteral("grid-hosts")},
        {"hosts grid with only sftp left", hosts, {tab("s", "sftp", hosts)}, {}, true, QStringLiteral("s")},
        {"workspace grid keeps its grid", workspaces,
         {tab("x", "ssh", workspaces, 3), tab("y", "shell", workspaces, 4)}, 3, true,
         QStringLiteral("grid-workspace-3")},
        {"only an sftp tab of the workspace", workspaces, {tab("s", "sftp", workspaces, 3), tab("o", "ssh", workspaces, 4)},
         3, true, QStringLiteral("s")},
        {"nothing left in the workspace", workspaces, {tab("o", "ssh", workspaces, 4)}, 3, true,
         QStringLiteral("content-workspaces")},
        {"tabs layout takes the last", hosts, {tab("a", "ssh", hosts), tab("b", "ssh", hosts)}, {}, false,
         QStringLiteral("b")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TabsNotifier::activeTabAfterClose(c.group, c.candidates, c.workspace, c.grid), c.expected) << c.name;
}

// Each test gets its own container, responder and stores, so nothing saved by one test is seen by
// another.
class TabsTest : public ::testing::Test {
protected:
    TabsTest()
    {
        // The fields are read anew at each request, so a test can change a status or a JSON text
        // between two calls and the next request gets the new value.
        cloud.handler = [this](const HttpResponder::Request &request) { return answer(request); };
        AppDependencies dependencies;
        dependencies.apiUrl = cloud.baseUrl();
        auto preferences = std::make_unique<MemoryPreferenceStore>();
        // Taken before the move, which leaves the unique_ptr empty. The store belongs to the
        // container from then on, and this pointer only lets a test write preferences directly.
        preferenceStore = preferences.get();
        dependencies.preferences = std::move(preferences);
        dependencies.secureStore = std::make_unique<MemorySecureStore>();
        container = std::make_unique<AppContainer>(std::move(dependencies));
        setErrorSink(&reporter);
    }

    HttpResponder::Answer answer(const HttpResponder::Request &request)
    {
        // Any host id gets the same hostJson, whatever id the path names: a read of host 6 returns
        // the record with id 5 unless a test installs its own handler. The list at "/api/hosts"
        // has no trailing slash and so falls through to its own branch.
        if (request.target.startsWith("/api/hosts/"))
            return {hostStatus, hostJson};
        if (request.target == "/api/keys/7")
            return {200, keyJson};
        if (request.target == "/api/hosts")
            return {200, hosts};
        // Must stand before the plain "/api/sessions" branch, or opening a session would be
        // answered with the list of sessions.
        if (request.target == "/api/sessions" && request.method == "POST")
            return {sessionStatus, R"({"session_id":"sess-9"})"};
        if (request.target == "/api/sessions")
            return {200, sessions};
        if (request.target == "/api/workspaces")
            return {200, R"([{"id":3,"name":"Ops","sort_order":1}])"};
        // The rest, DELETE requests among them, succeeds with an empty object.
        return {200, "{}"};
    }

    TabsNotifier &tabs() { return container->tabsProvider(); }
    // The account "acct" on this device, whose tabs this device keeps; the device's id.
    QString signInOnThisDevice()
    {
        container->workspacePersistenceAccountIdProvider().set(QStringLiteral("acct"));
        return runTask(container->networkDeviceIdServiceProvider().getID());
    }
    static Host dbHost()
    {
        Host host;
        host.id = 5;
        host.label = QStringLiteral("db-1");
        return host;
    }
    QList<QByteArray> deletes() const
    {
        QList<QByteArray> found;
        for (const auto &request : cloud.requests)
            if (request.method == "DELETE")
                found << request.target;
        return found;
    }

    // Targets come in the order the responder received them, with repeats kept, so tests can check
    // both counts and order.
    QList<QByteArray> requested(const QByteArray &method) const
    {
        QList<QByteArray> found;
        for (const auto &request : cloud.requests)
            if (request.method == method)
                found << request.target;
        return found;
    }

    // The responder, the answers and the reporter are declared before the container. Members are
    // destroyed in reverse, so the container goes first, while what it may still call exists.
    HttpResponder cloud;
    QByteArray sessions = "[]";
    QByteArray hosts = "[]";
    QByteArray hostJson = R"({"id":5,"label":"db-1","hostname":"10.0.0.5","username":"ops"})";
    QByteArray keyJson = "{}";
    int hostStatus = 200;
    int sessionStatus = 200;
    QList<QString> reports;
    // Only the operation name of each report is kept, in order; that is what tests compare.
    SentryReporter reporter{[this](const ErrorReport &report, const QList<Breadcrumb> &) {
        reports.append(report.operation);
    }};
    MemoryPreferenceStore *preferenceStore = nullptr;
    std::unique_ptr<AppContainer> container;
};

TEST_F(TabsTest, RemoteSessionsBecomeTabsOnceAndClosingEndsThemWithTheCloud)
{
    // Two of the four entries become tabs. s-1 has an empty label and takes the host's "db-1" as
    // its title, and s-3 keeps "Primary". The entry with a quoted host_id and the one without a
    // session_id give no tab.
    sessions = R"([{"session_id":"s-1","host_id":5,"host_label":"","workspace_id":null},
                   {"session_id":"s-2","host_id":"5"},
                   {"host_id":5},
                   {"session_id":"s-3","host_id":5,"host_label":"Primary","workspace_id":3}])";
    runTask(tabs().rehydrateFromBackend());
    // s-1 is already open, so adding it again must not make a third tab.
    runTask(tabs().addRemoteTab(QStringLiteral("s-1"), 5, {}, std::nullopt));

    const TabsState &state = tabs().state();
    ASSERT_EQ(state.tabs.size(), 2);
    EXPECT_EQ(state.tabs[0].title, "db-1");
    EXPECT_EQ(state.tabs[0].group, "hosts");
    EXPECT_EQ(state.tabs[1].title, "Primary");
    EXPECT_EQ(state.tabs[1].group, "workspaces");
    // Tab ids end in a running number. The suffix 2 on the second tab shows that neither the
    // skipped entries nor the repeated session used one up.
    EXPECT_TRUE(state.tabs[1].tabId.endsWith("-2"));
    EXPECT_EQ(state.activeTabId, "content-hosts") << "remote tabs open without focus";

    tabs().setActiveTab(state.tabs[0].tabId);
    tabs().removeTab(state.tabs[0].tabId);
    // The only tab left belongs to the workspaces group, so the hosts group falls back to its
    // content page, both as the active tab and as the one remembered for that view.
    EXPECT_EQ(tabs().state().activeTabId, "content-hosts");
    EXPECT_EQ(tabs().state().activeTabPerView.value("hosts"), "content-hosts");
    tabs().removeTabRemote(QStringLiteral("s-3"));
    EXPECT_TRUE(tabs().state().tabs.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return deletes().size() == 1; }));
    // The wait ends at the first DELETE. Running the pending events once more gives an unwanted
    // second one the chance to show up before the exact comparison.
    processEvents();
    EXPECT_EQ(deletes(), QList<QByteArray>{"/api/sessions/s-1"}) << "a remote close sends no DELETE of its own";
}

// After a restart the cloud's sessions and this device's tabs load side by side; a
// workspace shows them in one order whichever load ends first.
TEST_F(TabsTest, AWorkspaceListsItsTabsInOneOrderWhicheverLoadEndsFirst)
{
    QList<QStringList> orders;
    for (const bool cloudFirst : {true, false}) {
        tabs().clear();
        // This local name hides the fixture's responder for the rest of the loop body.
        const auto cloud = [&] {
            runTask(tabs().addRemoteTab(QStringLiteral("s-a"), 5, QStringLiteral("one"), 3));
            runTask(tabs().addRemoteTab(QStringLiteral("s-b"), 5, QStringLiteral("two"), 3));
        };
        // These calls carry a record id and a title, as a restore does. The same call without
        // them, at the end of the test, counts as a tab the user opens.
        const auto device = [&] {
            tabs().openLocalTerminal(3, false, false, QStringLiteral("r-1"), QStringLiteral("shell one"));
            tabs().openBrowser(3, false, std::nullopt, false, QStringLiteral("r-2"), QStringLiteral("docs"));
        };
        if (cloudFirst) {
            cloud();
            device();
        } else {
            // In this pass "shell one" and "docs" already stand when the cloud's tabs arrive, so
            // "one" and "two" have to be inserted ahead of them; appending would give a different
            // order from the first pass.
            device();
            cloud();
        }
        // The rule works within one workspace: this cloud tab of workspace 4 does not move ahead
        // of the device's tabs of workspace 3.
        runTask(tabs().addRemoteTab(QStringLiteral("s-c"), 5, QStringLiteral("elsewhere"), 4));
        QStringList titles;
        for (const TerminalTab &tab : tabs().state().tabs)
            titles.append(tab.title);
        orders.append(titles);
    }
    EXPECT_EQ(orders[0], (QStringList{"one", "two", "shell one", "docs", "elsewhere"}));
    EXPECT_EQ(orders[1], orders[0]);

    const QString opened = tabs().openLocalTerminal(3, false, false);
    EXPECT_EQ(tabs().state().tabs.last().tabId, opened) << "a tab the user opens goes last";
}

// A workspace's tabs opened on this device, SSH and local mixed, come back after a restart
// in the order they stood, whichever of the cloud's sessions and the device's records
// loads first; closing them all leaves no saved place behind.
TEST_F(TabsTest, RestoredTabsTakeTheirSavedPlacesWhicheverSourceAnswersFirst)
{
    const QString device = signInOnThisDevice();
    WorkspaceSessionStore store(container->storageServiceProvider());
    // The id is the one answer() gives to a POST, so after the restart the cloud lists the very
    // session that connectHost opened. For the same reason each layout below has exactly one ssh
    // tab: a second would share its id.
    sessions = R"([{"session_id":"sess-9","host_id":5,"host_label":"db-1","workspace_id":3}])";
    const Host host = dbHost();
    const auto types = [&] {
        QStringList found;
        for (const TerminalTab &tab : tabs().state().tabs)
            found << tab.type;
        return found.join(QLatin1Char(',')).toStdString();
    };
    // The ssh tab stands between, before and after the shells. Putting cloud tabs ahead of local
    // ones would get only the second layout right, so the other two pass only if the saved order
    // decides.
    for (const QStringList &layout : {QStringList{"shell", "ssh", "shell"}, QStringList{"ssh", "shell"},
                                      QStringList{"shell", "shell", "ssh"}}) {
        const std::string name = layout.join(QLatin1Char(',')).toStdString();
        for (const QString &type : layout)
            if (type == QLatin1String("ssh"))
                runTask(tabs().connectHost(host, 3));
            else
                tabs().openLocalTerminal(3, false);
        ASSERT_EQ(types(), name);
        // The order is saved in the background. Clearing before all places are stored would leave
        // the restart with an incomplete order to follow.
        ASSERT_TRUE(waitUntil([&] { return store.loadOrder(QStringLiteral("acct"), device).size() == layout.size(); }))
            << name;
        for (const bool cloudFirst : {true, false}) {
            // Drops the open tabs but leaves the stored records and their order, and lets the same
            // account and device be restored again.
            tabs().clear();
            if (cloudFirst)
                runTask(tabs().rehydrateFromBackend());
            runTask(tabs().restoreWorkspaceSessionsFromLocalDevice(QStringLiteral("acct")));
            if (!cloudFirst)
                runTask(tabs().rehydrateFromBackend());
            EXPECT_EQ(types(), name) << (cloudFirst ? ", the cloud first" : ", the device first");
        }
        // The state is read again on each pass because every removal changes the list.
        while (!tabs().state().tabs.isEmpty())
            tabs().removeTab(tabs().state().tabs.first().tabId);
        // Both the records and the order must be gone before the next layout, or its size check
        // could be met by places left from this one.
        ASSERT_TRUE(waitUntil([&] {
            return store.load(QStringLiteral("acct"), device).isEmpty()
                && store.loadOrder(QStringLiteral("acct"), device).isEmpty();
        })) << name;
    }
}

// The hosts view's SSH tabs (sessions with no workspace, opened elsewhere) come back after a
// restart in the order they stood here, whatever order the cloud lists them in; a session
// this device never showed goes after them.
TEST_F(TabsTest, HostsViewTabsComeBackInTheirOrderWhateverTheCloudsOrder)
{
    container->workspacePersistenceAccountIdProvider().set(QStringLiteral("acct"));
    const QString device = runTask(container->networkDeviceIdServiceProvider().getID());
    WorkspaceSessionStore store(container->storageServiceProvider());
    // The workspace is null, which puts these sessions in the hosts group.
    const auto session = [](const char *id, const char *label) {
        return QStringLiteral(R"({"session_id":"%1","host_id":5,"host_label":"%2","workspace_id":null})")
            .arg(QLatin1String(id), QLatin1String(label));
    };
    const auto listed = [&](const QStringList &each) { return ("[" + each.join(QLatin1Char(',')) + "]").toUtf8(); };
    const QString alpha = session("s-a", "alpha"), bravo = session("s-b", "bravo"), charlie = session("s-c", "charlie");
    const auto titles = [&] {
        QStringList found;
        for (const TerminalTab &tab : tabs().state().tabs)
            found << tab.title;
        return found.join(QLatin1Char(',')).toStdString();
    };

    // alpha and bravo were there at the start; charlie was opened elsewhere meanwhile.
    sessions = listed({alpha, bravo});
    runTask(tabs().rehydrateFromBackend());
    // Arrives through addRemoteTab rather than the list, so the order to be saved comes from two
    // sources.
    runTask(tabs().addRemoteTab(QStringLiteral("s-c"), 5, QStringLiteral("charlie"), std::nullopt));
    ASSERT_EQ(titles(), "alpha,bravo,charlie");
    // All three places must be stored before the first restart, or there is nothing to hold
    // against the cloud's different order.
    ASSERT_TRUE(waitUntil([&] { return store.loadOrder(QStringLiteral("acct"), device).size() == 3; }));

    // One restart: the order in which the cloud lists the sessions, and the titles that must
    // result from it.
    struct Restart {
        const char *cloud;
        QStringList listed;
        std::string expected;
    };
    const QString delta = session("s-d", "delta");
    // The rows run in sequence over one store. In the third, delta has no saved place and goes
    // after the three known tabs although the cloud lists it first. In the fourth it has been
    // shown once and still stands last, although the cloud lists it second.
    for (const Restart &restart : {Restart{"newest first", {charlie, bravo, alpha}, "alpha,bravo,charlie"},
                                   Restart{"shuffled", {bravo, charlie, alpha}, "alpha,bravo,charlie"},
                                   Restart{"one new in front", {delta, charlie, alpha, bravo}, "alpha,bravo,charlie,delta"},
                                   Restart{"the new one kept its place", {bravo, delta, alpha, charlie},
                                           "alpha,bravo,charlie,delta"}}) {
        tabs().clear();
        sessions = listed(restart.listed);
        runTask(tabs().rehydrateFromBackend());
        EXPECT_EQ(titles(), restart.expected) << restart.cloud;
    }

    while (!tabs().state().tabs.isEmpty())
        tabs().removeTab(tabs().state().tabs.first().tabId);
    EXPECT_TRUE(waitUntil([&] { return store.loadOrder(QStringLiteral("acct"), device).isEmpty(); }))
        << "closed tabs leave no saved place";
}

// The tab in front when the app last ran is the one a restart brings to the front, SSH or
// local, whichever of the cloud's sessions and this device's records loads first; with
// none kept the cloud's first session is named.
TEST_F(TabsTest, TheTabInFrontBeforeARestartIsTheOneBroughtToTheFront)
{
    const QString device = signInOnThisDevice();
    WorkspaceSessionStore store(container->storageServiceProvider());
    sessions = R"([{"session_id":"sess-9","host_id":5,"host_label":"db-1","workspace_id":3}])";
    const Host host = dbHost();
    // This gives shell, ssh, shell, so the SSH tab is at position 1, which the checks below rely
    // on.
    tabs().openLocalTerminal(3, false);
    runTask(tabs().connectHost(host, 3));
    tabs().openLocalTerminal(3, false);
    // Wait for all three places, since the keys compared below are read out of this saved order.
    ASSERT_TRUE(waitUntil([&] { return store.loadOrder(QStringLiteral("acct"), device).size() == 3; }));
    QList<std::pair<QString, bool>> named;
    QObject::connect(&tabs(), &TabsNotifier::sessionsRestored,
                     [&](const QString &tabId, bool wasInFront) { named.append({tabId, wasInFront}); });
    // Where each tab named stands once all came back, and whether it was the one in front.
    QList<std::pair<qsizetype, bool>> fronted;
    const auto restart = [&](bool cloudFirst) {
        tabs().clear();
        // Emptied after clear() and before either load, so only what this restart names is
        // counted.
        named.clear();
        if (cloudFirst)
            runTask(tabs().rehydrateFromBackend());
        runTask(tabs().restoreWorkspaceSessionsFromLocalDevice(QStringLiteral("acct")));
        if (!cloudFirst)
            runTask(tabs().rehydrateFromBackend());
        // Positions are looked up after both loads, because the second load can insert tabs ahead
        // of one already named. An id that is not open gives the list's size, 3, which matches
        // none of the expected positions.
        const QList<TerminalTab> &open = tabs().state().tabs;
        fronted.clear();
        for (const auto &[tabId, wasInFront] : named)
            fronted.append({std::find_if(open.begin(), open.end(), [&](const TerminalTab &tab) { return tab.tabId == tabId; })
                                - open.begin(),
                            wasInFront});
    };

    for (const qsizetype front : {2, 1, 0}) {
        tabs().setActiveTab(tabs().state().tabs.at(front).tabId);
        // The saved order holds one key per tab in the order they stand, and the tab in front is
        // stored under the same key. Reading it from here works for local and SSH tabs alike.
        const QString key = store.loadOrder(QStringLiteral("acct"), device).at(front);
        // The new front has to be stored before the restart clears the tabs, or the previous one
        // would be brought back.
        ASSERT_TRUE(waitUntil([&] { return store.loadFront(QStringLiteral("acct"), device) == key; })) << front;
        for (const bool cloudFirst : {true, false}) {
            restart(cloudFirst);
            const std::string name = std::to_string(front) + (cloudFirst ? ", the cloud first" : ", the device first");
            ASSERT_EQ(tabs().state().tabs.size(), 3) << name;
            EXPECT_EQ(tabs().state().tabs.at(1).type, QStringLiteral("ssh")) << name;
            // A load may also name a tab that was not in front, so those are filtered out first.
            // What remains must be one single entry: for front 1, the pair 1 and true, whichever
            // load came first.
            QList<std::pair<qsizetype, bool>> inFront;
            std::copy_if(fronted.begin(), fronted.end(), std::back_inserter(inFront), [](const auto &each) { return each.second; });
            EXPECT_EQ(inFront, (QList<std::pair<qsizetype, bool>>{{front, true}})) << name;
        }
    }

    // Nothing kept in front: the cloud's first session is named, as not in front before.
    store.saveFront(QStringLiteral("acct"), device, QString());
    restart(true);
    // Position 1 is the SSH tab, the cloud's only session. The list has one entry, so the load of
    // the device's records names nothing here.
    EXPECT_EQ(fronted, (QList<std::pair<qsizetype, bool>>{{1, false}}));
}

TEST_F(TabsTest, ClosingAHostsTabsAndClearingStartsTheCountAgain)
{
    runTask(tabs().addRemoteTab(QStringLiteral("a"), 5, QStringLiteral("one"), std::nullopt));
    runTask(tabs().addRemoteTab(QStringLiteral("b"), 5, QStringLiteral("two"), std::nullopt));
    // A copy of the id, since the tab it comes from is removed below.
    const QString notActive = tabs().state().tabs[0].tabId;
    tabs().setActiveTab(tabs().state().tabs[1].tabId);
    // Closing "one" must leave "two" active, and the view's remembered tab must agree with it.
    tabs().removeTab(notActive);
    EXPECT_EQ(tabs().state().activeTabPerView.value("hosts"), tabs().state().activeTabId)
        << "the group remembers the active id even when another tab closed";
    tabs().closeTabsForHost(5);
    EXPECT_TRUE(tabs().state().tabs.isEmpty());

    tabs().clear();
    runTask(tabs().addRemoteTab(QStringLiteral("c"), 5, QStringLiteral("three"), std::nullopt));
    // The two tabs before took 1 and 2. Without the reset in clear() this one would end in 3.
    EXPECT_TRUE(tabs().state().tabs[0].tabId.endsWith("-1"));
}

TEST_F(TabsTest, LocalShellsOfWorkspacesComeBackAndVanishedWorkspacesAreForgotten)
{
    container->workspacePersistenceAccountIdProvider().set(QStringLiteral("acct"));
    const QString device = runTask(container->networkDeviceIdServiceProvider().getID());
    WorkspaceSessionStore store(container->storageServiceProvider());
    // Workspace 3 is the one the fixture's cloud lists, so this record can come back.
    PersistedWorkspaceSession kept;
    kept.id = QStringLiteral("workspace-1");
    kept.kind = QStringLiteral("localTerminal");
    kept.workspaceId = 3;
    kept.title = QStringLiteral("Build box");
    kept.createdAt = QStringLiteral("2026-01-01T00:00:00Z");
    // The same record apart from its id and its workspace, 9, which the cloud does not list. It
    // must give no tab, and its record must leave the store as well.
    PersistedWorkspaceSession gone = kept;
    gone.id = QStringLiteral("workspace-2");
    gone.workspaceId = 9;
    store.append(kept, QStringLiteral("acct"), device);
    store.append(gone, QStringLiteral("acct"), device);

    runTask(tabs().restoreWorkspaceSessionsFromLocalDevice(QStringLiteral("acct")));
    // The second call finds the account and device already restored and must add nothing, neither
    // a tab nor a record.
    runTask(tabs().restoreWorkspaceSessionsFromLocalDevice(QStringLiteral("acct")));
    ASSERT_EQ(tabs().state().tabs.size(), 1) << "restored once per account and device";
    EXPECT_EQ(tabs().state().tabs[0].title, "Build box");
    EXPECT_EQ(tabs().state().tabs[0].workspaceId, 3);
    // Of the two records appended, only the one for workspace 3 is still stored.
    EXPECT_EQ(store.load(QStringLiteral("acct"), device).size(), 1);

    tabs().removeTab(tabs().state().tabs[0].tabId);
    EXPECT_TRUE(waitUntil([&] { return store.load(QStringLiteral("acct"), device).isEmpty(); }));
    EXPECT_FALSE(container->storageServiceProvider().getWorkspaceSessions(QStringLiteral("acct"), device))
        << "the last record removes the key";
}

TEST(WorkspaceSessionStore, ReadsLenientlyAndGivesUpAListItCannotRead)
{
    MemoryPreferenceStore preferences;
    MemorySecureStore secure;
    StorageService storage(preferences, secure);
    WorkspaceSessionStore store(storage);
    const auto put = [&](const QByteArray &json) {
        storage.setWorkspaceSessions(QStringLiteral("a"), QStringLiteral("d"), QString::fromUtf8(json));
    };

    // Only x can be read. Its quoted workspace "7" becomes 7 and its numeric created_at of 0
    // becomes the start of 2001. The others fall out: y has workspace 0, z has none, w has a word
    // where a number belongs, and "junk" is no object.
    put(R"([{"id":"x","kind":"browser","workspace_id":"7","created_at":0,"label":""},
            {"id":"y","workspace_id":0},{"id":"z"},{"id":"w","workspaceID":"seven"},"junk"])");
    QList<PersistedWorkspaceSession> records = store.load(QStringLiteral("a"), QStringLiteral("d"));
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].workspaceId, 7);
    EXPECT_EQ(records[0].createdAt, "2001-01-01T00:00:00.000Z");
    // An empty label counts as no label, so it is not written back.
    EXPECT_FALSE(records[0].toJson().contains("label"));

    // The raw text is compared rather than the records, so even a rewrite with the same content in
    // another form would be noticed when the id is unknown.
    const QString before = *storage.getWorkspaceSessions(QStringLiteral("a"), QStringLiteral("d"));
    store.updateTitle(QStringLiteral("a"), QStringLiteral("d"), QStringLiteral("unknown"), QStringLiteral("T"));
    EXPECT_EQ(*storage.getWorkspaceSessions(QStringLiteral("a"), QStringLiteral("d")), before);

    // The only entry has a number for its id. Nothing can be read, so load returns an empty list
    // and the stored value itself is removed.
    put(R"([{"id":5,"workspace_id":1}])");
    EXPECT_TRUE(store.load(QStringLiteral("a"), QStringLiteral("d")).isEmpty());
    EXPECT_FALSE(storage.getWorkspaceSessions(QStringLiteral("a"), QStringLiteral("d")));
}

TEST_F(TabsTest, WorkspacesKeepTheSelectionAndRefuseToDeleteTheLast)
{
    WorkspacesNotifier &workspaces = container->workspacesProvider();
    cloud.handler = [](const HttpResponder::Request &request) -> HttpResponder::Answer {
        // Workspace 9 leads with sort_order 1. The other two tie on 2, and 2 must come before 4
        // although the cloud sends them the other way round.
        if (request.target == "/api/workspaces")
            return {200, R"([{"id":4,"name":"B","sort_order":2},{"id":2,"name":"A","sort_order":2},
                             {"id":9,"name":"C","sort_order":1}])"};
        return {200, "{}"};
    };
    runTask(workspaces.refresh());
    ASSERT_EQ(workspaces.state().workspaces.size(), 3);
    EXPECT_EQ(workspaces.state().workspaces[0].id, 9);
    EXPECT_EQ(workspaces.state().workspaces[1].id, 2);
    // Nothing was selected before, so the first of the sorted list is taken.
    EXPECT_EQ(workspaces.state().selectedWorkspaceId, 9);

    // The selected workspace 2 is removed, so the selection moves back to 9. The list is then 9
    // and 4, and the next removal at position 1 takes 4, which is not selected. That leaves 9
    // alone for the refusal.
    workspaces.select(workspaces.state().workspaces[1]);
    runTask(workspaces.remove(workspaces.state().workspaces[1]));
    EXPECT_EQ(workspaces.state().selectedWorkspaceId, 9);
    runTask(workspaces.remove(workspaces.state().workspaces[1]));
    ASSERT_EQ(workspaces.state().workspaces.size(), 1);
    runTask(workspaces.remove(workspaces.state().workspaces[0]));
    EXPECT_EQ(workspaces.state().error, "The last workspace cannot be deleted.");
    EXPECT_EQ(workspaces.state().workspaces.size(), 1);

    // The name is trimmed before it is checked, so blanks count as empty.
    EXPECT_FALSE(runTask(workspaces.create(QStringLiteral("   "))));
    EXPECT_EQ(workspaces.state().error, "Workspace name is required.");
    // The name sent is echoed back, so "Staging" without its blanks shows that it was trimmed
    // before the request. A POST gets id 12 and any other request id 9, the workspace that is
    // renamed below.
    cloud.handler = [](const HttpResponder::Request &request) -> HttpResponder::Answer {
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        const int id = request.method == "POST" ? 12 : 9;
        return {200, QJsonDocument(QJsonObject{{"id", id}, {"name", body.value("name")}, {"sort_order", 0}}).toJson()};
    };
    EXPECT_TRUE(runTask(workspaces.create(QStringLiteral(" Staging "))));
    EXPECT_EQ(workspaces.state().selectedWorkspaceId, 12);
    // A successful create clears the error the failed one left.
    EXPECT_EQ(workspaces.state().error, std::nullopt);
    EXPECT_TRUE(runTask(workspaces.rename(workspaces.state().workspaces[1], QStringLiteral("Prod"))));
    ASSERT_EQ(workspaces.state().workspaces.size(), 2);
    EXPECT_EQ(workspaces.state().workspaces[0].name, "Staging");
    // Both workspaces now have sort_order 0, so a new sort by id or by name would put "Prod"
    // first. It has to stay second.
    EXPECT_EQ(workspaces.state().workspaces[1].name, "Prod") << "a rename keeps the list's order";
    // The rename is the last request, so the list is not fetched again after it.
    EXPECT_EQ(cloud.requests.last().target, "/api/workspaces/9");
}

TEST_F(TabsTest, ConnectingAHostOpensItsTabThenGivesItASessionAndCredentials)
{
    Host host;
    host.id = 5;
    host.label = QStringLiteral("db-1");
    // A team host with the terminal right switched off; connectHost has to stop before it opens a
    // tab or asks the cloud.
    Host closed = host;
    closed.isTeamHost = true;
    closed.allowTerminal = false;
    runTask(tabs().connectHost(closed, 3));
    EXPECT_TRUE(tabs().state().tabs.isEmpty());
    EXPECT_TRUE(cloud.requests.isEmpty()) << "a host without the terminal right sends nothing";

    // With the grid layout the focus goes to the workspace's grid and not to the new tab, which is
    // why the active id checked below is "grid-workspace-3".
    container->hostTerminalLayoutProvider().set(QStringLiteral("grid"));
    runTask(tabs().connectHost(host, 3));
    ASSERT_EQ(tabs().state().tabs.size(), 1);
    // A reference into the notifier's list, used only until the next connectHost changes that
    // list.
    const TerminalTab &tab = tabs().state().tabs[0];
    EXPECT_TRUE(tab.tabId.startsWith("tab-"));
    EXPECT_EQ(tab.group, "workspaces");
    EXPECT_EQ(tab.sessionId, QStringLiteral("sess-9"));
    ASSERT_TRUE(tab.credentials);
    EXPECT_EQ(tab.credentials->host, "10.0.0.5");
    EXPECT_EQ(tab.credentials->username, QStringLiteral("ops"));
    EXPECT_EQ(tabs().state().activeTabId, "grid-workspace-3");
    EXPECT_EQ(tabs().state().activeTabPerView.value("workspaces"), "grid-workspace-3");
    // One POST has been sent, so the index is 0 and this is the first request of all. It holds as
    // long as the session is created before any other request goes out.
    const QJsonObject body = QJsonDocument::fromJson(cloud.requests[requested("POST").size() - 1].body).object();
    EXPECT_EQ(body.value("host_id").toInt(), 5);
    EXPECT_EQ(body.value("workspace_id").toInt(), 3);
    EXPECT_FALSE(body.value("deviceId").toString().isEmpty());

    SshCredentials typed;
    typed.host = QStringLiteral("10.0.0.5");
    typed.username = QStringLiteral("me");
    typed.password = QStringLiteral("pw");
    runTask(tabs().connectHost(host, 3, typed));
    // The cloud would have given "ops" as the username; the typed credentials stay as they were
    // passed in.
    EXPECT_EQ(tabs().state().tabs[1].credentials, typed) << "the override wins";
    EXPECT_EQ(requested("GET").count("/api/hosts/5"), 2) << "and the host is read all the same";
    EXPECT_TRUE(reports.isEmpty());
}

TEST_F(TabsTest, AFailedSessionOrHostLookupLeavesItsReasonOnTheTab)
{
    Host host;
    host.id = 5;
    host.label = QStringLiteral("db-1");
    // The session comes first. When it fails the host is not read at all, so the tab has neither a
    // session id nor credentials, only the reason.
    sessionStatus = 500;
    runTask(tabs().connectHost(host, 3));
    TerminalTab tab = tabs().state().tabs[0];
    EXPECT_FALSE(tab.sessionId);
    EXPECT_FALSE(tab.credentials);
    EXPECT_TRUE(tab.credentialsError);
    EXPECT_EQ(reports, QList<QString>{"tabs.connectHost.credentials"});
    EXPECT_FALSE(requested("GET").contains("/api/hosts/5"));

    sessionStatus = 200;
    // Now the session succeeds and the host read fails: the tab keeps its session id next to the
    // reason.
    hostStatus = 503;
    runTask(tabs().connectHost(host, 3));
    tab = tabs().state().tabs[1];
    EXPECT_EQ(tab.sessionId, QStringLiteral("sess-9"));
    EXPECT_FALSE(tab.credentials);
    ASSERT_TRUE(tab.credentialsError);

    hostStatus = 200;
    // Not run to its end here: the reason is cleared before the call returns, and the credentials
    // arrive later, which is why the test has to poll for them.
    tabs().reloadCredentials(tab.tabId);
    EXPECT_FALSE(tabs().state().tabs[1].credentialsError) << "a retry clears the reason while it runs";
    ASSERT_TRUE(waitUntil([&] { return tabs().state().tabs[1].credentials.has_value(); }));
    // The host passed to connectHost had no username, so this value can only come from the cloud's
    // record.
    EXPECT_EQ(tabs().state().tabs[1].host.username, "ops") << "the host comes back as the cloud has it now";
}

// A key host's tab gets its login through the key record. A key that does not open (the
// vault is locked) leaves the tab without a private key rather than failing it: the
// server then refuses the login, as for a host without secrets.
TEST_F(TabsTest, AKeyHostsTabTakesTheOpenedKeyAndNoKeyWhenTheKeyDoesNotOpen)
{
    Host host;
    host.id = 5;
    host.label = QStringLiteral("db-1");
    // The key_id leads from the host to "/api/keys/7", which answers with the sealed record built
    // below.
    hostJson = R"({"id":5,"label":"db-1","hostname":"10.0.0.5","username":"ops","key_id":7})";
    SodiumCryptoService *crypto = runTask(container->sodiumCryptoProvider().get());
    VaultKeyPair pair = crypto->randomBoxKeyPair();
    // Sealed to the public half of the pair, so the vault can open it only once it holds this
    // pair. Until the unlock below, the pair stays in the test.
    const EncryptedVaultItem sealed = crypto->encryptVaultItem(
        QJsonObject{{"private_key", "PRIVATE-7"}, {"passphrase", "phrase-7"}}, pair.publicKeyBase64());
    keyJson = QJsonDocument(QJsonObject{{"id", 7}, {"name", "deploy"}, {"encrypted_blob", sealed.encryptedBlob},
                                        {"nonce", sealed.nonce}, {"encrypted_key", sealed.encryptedKey}})
                  .toJson();

    runTask(tabs().connectHost(host, 3));
    // A copy, because the second connect changes the list of tabs.
    const TerminalTab locked = tabs().state().tabs[0];
    EXPECT_FALSE(locked.credentialsError);
    ASSERT_TRUE(locked.credentials);
    EXPECT_FALSE(locked.credentials->privateKey);
    EXPECT_FALSE(locked.credentials->passphrase);
    EXPECT_FALSE(locked.credentials->password);
    EXPECT_EQ(locked.credentials->username, QStringLiteral("ops"));

    // The pair is moved into the vault, so everything that needs its public key has to be done
    // before this line.
    container->vaultProvider().unlock(std::move(pair));
    runTask(tabs().connectHost(host, 3));
    const TerminalTab opened = tabs().state().tabs[1];
    ASSERT_TRUE(opened.credentials);
    EXPECT_EQ(opened.credentials->privateKey, QStringLiteral("PRIVATE-7"));
    EXPECT_EQ(opened.credentials->passphrase, QStringLiteral("phrase-7"));
    EXPECT_FALSE(opened.credentials->password);
    EXPECT_EQ(requested("GET").count("/api/keys/7"), 2) << "the key is read afresh each time";
    EXPECT_TRUE(reports.isEmpty());
}

TEST_F(TabsTest, AnUnreadableSessionIsSkippedAndTheOnesAfterItComeBack)
{
    // Only s-3 becomes a tab, with its quoted workspace "7" read as 7. The other four have a wrong
    // type somewhere: a numeric session id, a numeric label, a bare string, a host id that is not
    // whole. Three of the four are reported.
    sessions = R"([{"session_id":5,"host_id":5},
                   {"session_id":"s-2","host_id":5,"host_label":7},
                   "junk",
                   {"session_id":"s-4","host_id":5.5},
                   {"session_id":"s-3","host_id":5,"workspace_id":"7"}])";
    runTask(tabs().rehydrateFromBackend());
    ASSERT_EQ(tabs().state().tabs.size(), 1);
    EXPECT_EQ(tabs().state().tabs[0].sessionId, QStringLiteral("s-3"));
    EXPECT_EQ(tabs().state().tabs[0].workspaceId, 7);
    EXPECT_TRUE(tabs().state().tabs[0].credentials);
    EXPECT_EQ(reports.size(), 3);
}

// Restored tabs read their hosts side by side, not one after another: every host read
// goes out before the first key read (which waits for its host), and the tabs still come
// in the cloud's order when the first host answers last.
TEST_F(TabsTest, RestoredSessionsReadTheirHostsSideBySideAndKeepTheCloudsOrder)
{
    sessions = R"([{"session_id":"s-1","host_id":5,"host_label":"one"},
                   {"session_id":"s-2","host_id":6,"host_label":"two"},
                   {"session_id":"s-3","host_id":7,"host_label":"three"}])";
    // Served for hosts 5, 6 and 7 alike. Each therefore leads to key 7, which makes three host
    // reads and three key reads, the six counted below.
    hostJson = R"({"id":5,"label":"db-1","hostname":"10.0.0.5","username":"ops","key_id":7})";
    keyJson = R"({"id":7,"name":"deploy"})";
    cloud.handler = [this](const HttpResponder::Request &request) {
        // Written with "this" because the local variable of the same name hides the method.
        HttpResponder::Answer answer = this->answer(request);
        // Only the first host is slow. Adding tabs as the answers come in would put "one" last.
        if (request.target == "/api/hosts/5")
            answer.delayMs = 300;
        return answer;
    };
    runTask(tabs().rehydrateFromBackend());

    QList<QByteArray> reads = requested("GET");
    reads.removeAll("/api/sessions");
    ASSERT_EQ(reads.size(), 6);
    // Reading one session after another would give host, key, host, key; here the first three must
    // all be host reads.
    for (qsizetype i = 0; i < 3; ++i)
        EXPECT_TRUE(reads[i].startsWith("/api/hosts/")) << reads[i].constData();
    QStringList titles;
    for (const TerminalTab &tab : tabs().state().tabs) {
        titles << tab.title;
        EXPECT_TRUE(tab.credentials) << tab.title.toStdString();
    }
    EXPECT_EQ(titles, QStringList({"one", "two", "three"}));
    EXPECT_TRUE(reports.isEmpty()) << reports.join(' ').toStdString();
}

// A restore of many sessions is one change of the tabs whatever each host answers and
// in whatever order, so the views follow once; a login that cannot be had stays on its
// tab as its reason, a host that cannot be read leaves its session out.
TEST_F(TabsTest, ARestoreOfManySessionsIsOneChangeWithEachTabsLoginOrItsReason)
{
    sessions = R"([{"session_id":"s-1","host_id":5,"host_label":"one","workspace_id":3},
                   {"session_id":"s-2","host_id":6,"host_label":"two","workspace_id":3},
                   {"session_id":"s-3","host_id":7,"host_label":"three","workspace_id":3},
                   {"session_id":"s-4","host_id":8,"host_label":"four","workspace_id":3}])";
    // Each host ends differently: 5 answers late, 6 is sealed and cannot be opened, 7 fails to
    // load and 8 is ordinary.
    cloud.handler = [this](const HttpResponder::Request &request) {
        HttpResponder::Answer answer = this->answer(request);
        if (request.target == "/api/hosts/5")
            answer.delayMs = 200;
        if (request.target == "/api/hosts/6") // sealed, and the vault is locked
            answer.body = R"({"id":6,"label":"vaulted","hostname":"10.0.0.6","encrypted_blob":"b","nonce":"n",)"
                          R"("encrypted_host_key":"k"})";
        if (request.target == "/api/hosts/7")
            answer.status = 500;
        return answer;
    };
    tabs().openLocalTerminal(3, false, false);
    int changes = 0;
    // Connected after the local terminal was opened, so that tab's own change is not counted.
    QObject::connect(&tabs(), &Notifier::changed, [&] { ++changes; });
    runTask(tabs().rehydrateFromBackend());

    EXPECT_EQ(changes, 1);
    const QList<TerminalTab> &restored = tabs().state().tabs;
    // Three restored sessions and the local terminal; "three" is missing because its host could
    // not be read.
    ASSERT_EQ(restored.size(), 4);
    QStringList titles;
    for (const TerminalTab &tab : restored)
        titles << tab.title;
    EXPECT_EQ(titles, QStringList({"one", "two", "four", "Local Terminal"})) << "the cloud's order, before the device's tabs";
    EXPECT_TRUE(restored[0].credentials);
    EXPECT_FALSE(restored[1].credentials);
    EXPECT_TRUE(restored[1].credentialsError);
    EXPECT_TRUE(restored[2].credentials);
    // One report for the sealed login of host 6 and one for the failed read of host 7, both under
    // the same operation.
    EXPECT_EQ(reports, QList<QString>({"tabs.addRemoteTab", "tabs.addRemoteTab"}));
    EXPECT_EQ(tabs().state().activeTabId, "content-hosts") << "restored tabs open without focus";
}

TEST_F(TabsTest, ATabOpenedBeforeTheRestoreReadsTheRecordsStaysOneTab)
{
    container->workspacePersistenceAccountIdProvider().set(QStringLiteral("acct"));
    const QString device = runTask(container->networkDeviceIdServiceProvider().getID());
    WorkspaceSessionStore store(container->storageServiceProvider());
    tabs().openLocalTerminal(3);
    // The record must be stored first. Without the wait the restore might find nothing, and the
    // test would pass without checking that it recognises the open tab.
    ASSERT_TRUE(waitUntil([&] { return store.load(QStringLiteral("acct"), device).size() == 1; }));
    runTask(tabs().restoreWorkspaceSessionsFromLocalDevice(QStringLiteral("acct")));
    EXPECT_EQ(tabs().state().tabs.size(), 1);
}

TEST_F(TabsTest, RestoredTabsComeBackInOrderAndAnUnknownSftpHostHasNoRights)
{
    container->workspacePersistenceAccountIdProvider().set(QStringLiteral("acct"));
    const QString device = runTask(container->networkDeviceIdServiceProvider().getID());
    // An earlier id for this device. The legacy record is stored under it below and must still
    // come back.
    preferenceStore->setValue(QStringLiteral("trvx-device-id"), QStringLiteral("old-device"));
    // Host 8 is the only one the cloud lists, so the records for 99 and 98 point to hosts it does
    // not know.
    hosts = R"([{"id":8,"label":"files","hostname":"10.0.0.8"}])";
    WorkspaceSessionStore store(container->storageServiceProvider());
    const auto record = [](const char *id, const char *kind, const char *createdAt) {
        PersistedWorkspaceSession made;
        made.id = QString::fromUtf8(id);
        made.kind = QString::fromUtf8(kind);
        made.workspaceId = 3;
        made.createdAt = QString::fromUtf8(createdAt);
        return made;
    };
    PersistedWorkspaceSession listed = record("w-1", "sftp", "2026-01-01T00:00:05");
    listed.hostId = 8;
    PersistedWorkspaceSession vanished = record("w-2", "sftp", "2026-01-01T00:00:03");
    vanished.hostId = 99;
    // The blanks must go before the address is used in the title.
    vanished.hostname = QStringLiteral(" 10.0.0.99 ");
    vanished.port = 2222;
    PersistedWorkspaceSession nameless = record("w-3", "sftp", "2026-01-01T00:00:04");
    // Unknown host and no stored address: nothing to connect to, so no tab comes of it.
    nameless.hostId = 98;
    PersistedWorkspaceSession page = record("w-4", "browser", "2026-01-01T00:00:01");
    // Not a web address. The tab itself comes back, with the default title and without a url.
    page.url = QStringLiteral("javascript:alert(1)");
    PersistedWorkspaceSession odd = record("w-5", "teleport", "2026-01-01T00:00:02");
    PersistedWorkspaceSession legacy = record("w-6", "localTerminal", "2026-01-01T00:00:06");
    // Appended out of order on purpose for the check: tabs come back by createdAt, seconds 1 to 6.
    // That gives page, odd, vanished, nameless, listed, legacy; odd has an unknown kind and
    // nameless no address, so four tabs remain.
    for (const auto &stored : {listed, vanished, nameless, page, odd})
        store.append(stored, QStringLiteral("acct"), device);
    store.append(legacy, QStringLiteral("acct"), QStringLiteral("old-device"));

    runTask(tabs().restoreWorkspaceSessionsFromLocalDevice(QStringLiteral("acct")));
    QStringList kinds;
    for (const TerminalTab &tab : tabs().state().tabs)
        kinds << tab.type + QLatin1Char(':') + tab.title;
    EXPECT_EQ(kinds, QStringList({"browser:New tab", "sftp:10.0.0.99 (SFTP)", "sftp:files (SFTP)", "shell:Local Terminal"}));
    EXPECT_EQ(tabs().state().activeTabId, "content-hosts") << "restoring focuses nothing";
    EXPECT_FALSE(tabs().state().tabs[0].browserUrl) << "only a web address comes back";

    const Host &unknown = tabs().state().tabs[1].host;
    EXPECT_EQ(unknown.port, 2222);
    EXPECT_FALSE(unknown.allowFileDownload || unknown.allowFileUpload || unknown.allowTerminal || unknown.allowSnippets
                 || unknown.allowClipboardPaste || unknown.allowPortForwarding);
    // The flags alone need not settle what is allowed, since an own host can pass without them, as
    // the snippet tests show. The answers derived from the host are therefore checked as well.
    EXPECT_FALSE(unknown.connections().sftp.allowUpload || unknown.connections().sftp.allowDownload);
    EXPECT_FALSE(unknown.allowsTerminal());
    EXPECT_EQ(tabs().state().tabs[2].host.id, 8);
    QStringList stored;
    for (const PersistedWorkspaceSession &kept : store.load(QStringLiteral("acct"), device))
        stored << kept.id;
    EXPECT_TRUE(stored.contains("w-6")) << "the older device's records move over";
}

TEST_F(TabsTest, ABrowserTabKeepsOnlyWebAddressesAndPersistsThem)
{
    container->workspacePersistenceAccountIdProvider().set(QStringLiteral("acct"));
    const QString device = runTask(container->networkDeviceIdServiceProvider().getID());
    // An address of blanks opens the tab without a url.
    const QString id = tabs().openBrowser(3, true, QStringLiteral("  "));
    EXPECT_FALSE(tabs().state().tab(id)->browserUrl);
    WorkspaceSessionStore store(container->storageServiceProvider());
    // The tab's record has to exist before the updates below have something to change.
    ASSERT_TRUE(waitUntil([&] { return store.load(QStringLiteral("acct"), device).size() == 1; }));

    tabs().updateBrowserTabUrl(id, QStringLiteral("   "));
    // Neither a blank nor a file address may replace what the tab has, so the url stays unset.
    tabs().updateBrowserTabUrl(id, QStringLiteral("file:///etc/passwd"));
    EXPECT_FALSE(tabs().state().tab(id)->browserUrl);
    tabs().updateBrowserTabUrl(id, QStringLiteral(" https://example.com/docs "));
    EXPECT_EQ(tabs().state().tab(id)->browserUrl, QStringLiteral("https://example.com/docs"));
    EXPECT_TRUE(waitUntil([&] {
        // value(0) gives an empty record when the list is empty, so polling needs no check of the
        // size first.
        return store.load(QStringLiteral("acct"), device).value(0).url == QStringLiteral("https://example.com/docs");
    }));
}

} // namespace

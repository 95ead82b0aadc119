/*
 * Runs the full app container against a local cloud process and checks that workspaces, their
 * order and three kinds of tab come back after the app quits and starts again. start() builds a
 * container over in-memory stores filled from the saved maps, and quit() copies those stores back
 * before destroying it, so the two calls together stand for one device across runs. Workspaces and
 * the SSH tab return from the cloud, the shell and browser tabs from the preference store. start()
 * has to run before any accessor is used, and showHome() needs a signed-in user.
 */
#include "app/app_container.h"
#include "cloud_process.h"
#include "memory_preference_store.h"
#include "memory_secure_store.h"
#include "inventory/account_lists.h"
#include "session/auth_notifier.h"
#include "inventory/hosts_notifier.h"
#include "inventory/server_event_router.h"
#include "features/terminal/tabs_notifier.h"
#include "features/workspaces/workspaces_notifier.h"
#include "test_loop.h"

#include <gtest/gtest.h>

namespace {

const QString kTilesEmail = QStringLiteral("tiles@example.com");
const QString kTilesPassword = QStringLiteral("workspace-secret");

// One installation against the real local cloud; its stores outlive a restart.
struct WorkspaceRestartTest : ::testing::Test {
    // The cloud starts once per test and keeps running through quit(), so both runs of the app
    // meet the same account.
    void SetUp() override { cloud.start(); }

    void start()
    {
        AppDependencies dependencies;
        dependencies.apiUrl = cloud.apiUrl();
        auto preferenceStore = std::make_unique<MemoryPreferenceStore>();
        preferenceStore->values = savedPreferences;
        // The raw pointer is taken before ownership moves to the dependencies; it lets the test
        // look into the store while the app uses it.
        preferences = preferenceStore.get();
        dependencies.preferences = std::move(preferenceStore);
        auto secureStore = std::make_unique<MemorySecureStore>();
        secureStore->values = savedSecrets;
        secrets = secureStore.get();
        dependencies.secureStore = std::move(secureStore);
        dependencies.passwordHashLimits = PasswordHashLimits::interactive();
        container = std::make_unique<AppContainer>(std::move(dependencies));
    }

    // The app quits: nothing is signed out, the stores keep what they hold.
    void quit()
    {
        // The values are copied out first, because the stores go away with the container and the
        // raw pointers must not be followed after that.
        savedPreferences = preferences->values;
        savedSecrets = secrets->values;
        container.reset();
        // Events still queued after the teardown run here, before a next start() builds a new
        // container.
        processEvents();
    }

    // What the home screen does when it comes up: the lists load (workspaces and the
    // cloud's sessions among them) and the device's own workspace tabs come back.
    void showHome()
    {
        container->serverEventRouterProvider().attach();
        const std::optional<User> user = container->authProvider().state().user;
        // A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_TRUE(user);
        runTask(tabs().restoreWorkspaceSessionsFromLocalDevice(AuthNotifier::workspaceAccountIdOf(*user)));
    }

    TabsNotifier &tabs() { return container->tabsProvider(); }
    WorkspacesNotifier &workspaces() { return container->workspacesProvider(); }
    QList<QString> workspaceNames()
    {
        QList<QString> names;
        for (const Workspace &workspace : workspaces().state().workspaces)
            names.append(workspace.name);
        return names;
    }
    // Gives the first tab of that type, or null. The pointer reaches into the notifier's tab list,
    // so read what is needed before the tabs change.
    const TerminalTab *tabOfType(const QString &type)
    {
        for (const TerminalTab &tab : tabs().state().tabs)
            if (tab.type == type)
                return &tab;
        return nullptr;
    }
    // The device's stored workspace tabs (one JSON array), empty when none.
    QString stored()
    {
        // The key goes on after this prefix, so the entry is searched for rather than looked up.
        // The first match is enough while one account uses the store.
        for (auto it = preferences->values.cbegin(); it != preferences->values.cend(); ++it)
            if (it.key().startsWith(QStringLiteral("trvx-workspace-sessions.")))
                return it.value().toString();
        return {};
    }
    // Counts records in the raw JSON by their quoted "id" key. A key such as "sessionId" does not
    // match, since the opening quote is part of the search text; an empty store counts as 0.
    bool persisted(int records) { return stored().count(QStringLiteral("\"id\"")) == records; }

    CloudProcess cloud;
    // Both maps are empty at the first start(), which makes that run a fresh installation.
    QMap<QString, QVariant> savedPreferences;
    QMap<QString, QString> savedSecrets;
    MemoryPreferenceStore *preferences = nullptr;
    MemorySecureStore *secrets = nullptr;
    // Declared after the cloud and therefore destroyed before it, so the app shuts down while its
    // server still exists.
    std::unique_ptr<AppContainer> container;
};

TEST_F(WorkspaceRestartTest, ARestartBringsBackTheWorkspacesAndTheirTabs)
{
    start();
    runTask(container->authProvider().requestRegistrationCode("Tiles", kTilesEmail, kTilesPassword));
    // Registration needs the code from the mail, which the test takes from the local cloud.
    const QString code = cloud.waitForMailedCode(kTilesEmail, QStringLiteral("registration code"));
    runTask(container->authProvider().registerAccount("Tiles", kTilesEmail, kTilesPassword, code));
    ASSERT_TRUE(container->authProvider().state().token);
    showHome();

    ASSERT_TRUE(runTask(workspaces().create(QStringLiteral("Ops"))));
    ASSERT_TRUE(runTask(workspaces().create(QStringLiteral("Dev"))));
    // The list goes from Ops, Dev to Operations, Dev by the rename, then to Dev, Operations when
    // index 1 moves to 0. Each call reads the state afresh, so the indexes refer to the order at
    // that moment.
    ASSERT_TRUE(runTask(workspaces().rename(workspaces().state().workspaces[0], QStringLiteral("Operations"))));
    ASSERT_TRUE(runTask(workspaces().move(workspaces().state().workspaces[1], 0)));
    ASSERT_EQ(workspaceNames(), (QList<QString>{"Dev", "Operations"}));
    // The renamed workspace now sits at index 1; its id is what the tabs are tied to, before and
    // after the restart.
    const qint64 ops = workspaces().state().workspaces[1].id;

    HostsNotifier &hosts = container->accountListsProvider().hosts();
    runTask(hosts.create({{"label", "web"}, {"hostname", "127.0.0.1"}, {"port", 2222}, {"username", "ops"}}));
    ASSERT_EQ(hosts.state().size(), 1);
    runTask(tabs().connectHost(hosts.state().first(), ops));
    // Each change of the device's list is a read and a write: one at a time, as a person
    // would make them.
    const QString shell = tabs().openLocalTerminal(ops);
    // One record although two tabs are open: the SSH tab is not part of the device's list.
    ASSERT_TRUE(waitUntil([&] { return persisted(1); }));
    tabs().renameTab(shell, QStringLiteral("build box"));
    ASSERT_TRUE(waitUntil([&] { return stored().contains(QStringLiteral("build box")); }));
    const QString browser = tabs().openBrowser(ops);
    ASSERT_TRUE(waitUntil([&] { return persisted(2); }));
    tabs().updateBrowserTabUrl(browser, QStringLiteral("https://status.example.com/"));
    ASSERT_TRUE(waitUntil([&] { return stored().contains(QStringLiteral("status.example.com")); }));
    // Copied out now, because the tab it belongs to disappears with the container in quit().
    const std::optional<QString> sessionId = tabOfType(QStringLiteral("ssh"))->sessionId;
    ASSERT_TRUE(sessionId);

    quit();
    start();
    // No password is entered in this run; the sign-in has to come from the saved secrets.
    runTask(container->authProvider().checkAuth());
    ASSERT_TRUE(container->authProvider().state().user) << "the session came back from the stored token";
    showHome();
    // The tabs come from two sources and arrive at their own pace: one SSH tab from the cloud, a
    // shell and a browser tab from the device. The checks below need all three.
    ASSERT_TRUE(waitUntil([&] { return tabs().state().tabs.size() == 3 && workspaces().state().workspaces.size() == 2; }));

    EXPECT_EQ(workspaceNames(), (QList<QString>{"Dev", "Operations"})) << "names and order came from the cloud";
    const TerminalTab *ssh = tabOfType(QStringLiteral("ssh"));
    ASSERT_TRUE(ssh);
    EXPECT_EQ(ssh->sessionId, sessionId) << "the SSH tab is the cloud's session, reopened";
    EXPECT_EQ(ssh->workspaceId, ops);
    EXPECT_EQ(ssh->title, QStringLiteral("web"));
    const TerminalTab *local = tabOfType(QStringLiteral("shell"));
    ASSERT_TRUE(local);
    EXPECT_EQ(local->workspaceId, ops);
    EXPECT_EQ(local->title, QStringLiteral("build box")) << "from this device's store";
    const TerminalTab *page = tabOfType(QStringLiteral("browser"));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->browserUrl, QStringLiteral("https://status.example.com/"));

    // Closing a tab forgets its copy on this device.
    tabs().removeTab(local->tabId);
    // Two records were stored before, so one left means the shell's copy is gone and the browser's
    // remains.
    ASSERT_TRUE(waitUntil([&] { return persisted(1); }));
}

} // namespace

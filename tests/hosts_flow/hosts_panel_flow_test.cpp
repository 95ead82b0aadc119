/*
 * Follows the hosts panel from a saved host to its effects elsewhere: a terminal tab logged in to
 * the real sshd, and a monitor started and stopped through the host menu. Each test creates its
 * host through the app's providers, waits until the panel's data has arrived, acts on the dialogs
 * as they appear, and then compares the app's state with what the cloud or the server reports.
 */
#include "hosts_flow_fixture.h"

#include "app/screen_dependencies.h"
#include "inventory/account_lists.h"
#include "features/monitoring/monitoring_notifier.h"
#include "l10n/localization_scope.h"
#include "features/terminal/tabs_notifier.h"
#include "features/workspaces/workspaces_notifier.h"
#include "settings/navigation.h"
#include "features/home/home_screen.h"
#include "features/hosts/connect_dialog.h"
#include "features/hosts/hosts_panel.h"
#include "features/workspaces/workspace_choice_dialog.h"
#include "features/terminal/ssh_terminal_connection.h"
#include "host_keys/host_key_dialog.h"
#include "features/terminal/ssh_terminal_view.h"

#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

using HostsPanelFlow = HostsFlow;

// The entry of the host menu with this label, run as a click would.
bool runMenuEntry(HostsPanel &panel, const Host &host, const QString &label)
{
    // The menu is built anew for each call and reflects the state at that moment. False means that
    // the label is absent or its entry has no action, so callers assert on the result.
    for (const ContextMenuItem &item : panel.hostMenuItems(host))
        if (!item.isDivider && item.label == label && item.onTap) {
            item.onTap();
            return true;
        }
    return false;
}

// A host saved without a login opens from the hosts panel: the connect dialog asks for
// one, and the tab logs in to the real sshd with what was typed there.
TEST_F(HostsPanelFlow, AHostWithoutALoginOpensInATabWithTheTypedPassword)
{
    ASSERT_TRUE(runTask(container->workspacesProvider().create("Ops")));
    // No sealed login is given, and the user name differs from the one typed later, so it can be
    // told which of the two was used.
    runTask(container->accountListsProvider().hosts().create(
        {{"label", "lab"}, {"hostname", "127.0.0.1"}, {"port", sshd->port()}, {"username", "nobody"}}));
    HomeScreen home(homeScreenDependencies(*container));
    home.resize(1200, 800);
    home.show();
    container->sidebarViewProvider().set(views::kHosts);
    HostsPanel *panel = nullptr;
    // Both conditions are needed: the panel appears with the view, while the list arrives from the
    // cloud, and first() below must not run on an empty list.
    ASSERT_TRUE(waitUntil([&] {
        panel = home.findChild<HostsPanel *>();
        return panel && container->accountListsProvider().hosts().state().size() == 1;
    }, kPatienceMs));

    panel->openHost(container->accountListsProvider().hosts().state().first(), HostOpenKind::Terminal);
    // Opening goes through the choice of workspace before the connect dialog, so this question has
    // to be answered first.
    WorkspaceChoiceDialog *choice = waitForChild<WorkspaceChoiceDialog>(panel);
    ASSERT_NE(choice, nullptr);
    choice->actionButton()->click();
    ConnectDialog *dialog = waitForChild<ConnectDialog>(panel);
    ASSERT_NE(dialog, nullptr);
    dialog->usernameEdit()->setText(SshdServer::kUser);
    dialog->passwordEdit()->setText(sshd->password());
    dialog->connectButton()->click();

    // Searched from the home screen, not from the panel, because the question now belongs to the
    // tab.
    HostKeyDialog *question = waitForChild<HostKeyDialog>(&home);
    ASSERT_NE(question, nullptr) << "the tab checks the unknown key before it logs in";
    EXPECT_FALSE(sshd->log().contains("Accepted")) << "nothing is sent before the answer";
    question->connectButton()->click();
    SshTerminalView *view = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        view = home.findChild<SshTerminalView *>();
        return view && view->connection().status() == SshTerminalConnection::Status::Connected;
    }, kPatienceMs)) << sshd->log().toStdString();
    EXPECT_TRUE(sshd->log().contains(QStringLiteral("Accepted password for %1").arg(SshdServer::kUser)));
    // The typed login is kept with the tab, which is why it can connect although the stored host
    // still says "nobody".
    EXPECT_EQ(container->tabsProvider().state().tabs.first().credentials->username, SshdServer::kUser);

    const QJsonObject stored = storedHosts()[0].toObject();
    EXPECT_EQ(stored["username"], "nobody") << "without \"Save credentials\" the host stays as it was";
    EXPECT_FALSE(QJsonDocument(stored).toJson().contains(sshd->password().toUtf8()));
    // Closes the tab while the home screen and the server still exist, and lets the resulting
    // events run before both go away.
    container->tabsProvider().clear();
    processEvents();
}

// Starting installs the agent before it counts as started, and stopping removes it; here the
// host cannot take either (its system is unknown, nothing listens on its SSH port), so the
// start is undone and the stop says the removal failed. The agent's real install and removal
// run on the private test host (tests/monitoring_host).
TEST_F(HostsPanelFlow, MonitoringStartsAndStopsFromTheHostMenu)
{
    // Neither a system nor a port is given. The first makes the start fail, and the port falls
    // back to 22, which the toast for the failed stop names.
    runTask(container->accountListsProvider().hosts().create({{"label", "lab"}, {"hostname", "127.0.0.1"}}));
    // Owned by the window, which deletes it; there is no other owner.
    auto *panel = new HostsPanel(dependencies(), &window);
    panel->resize(window.size());
    panel->show();
    // The dependencies object is a temporary, but its member refers to the notifier in the
    // container, so this reference stays valid.
    MonitoringNotifier &monitoring = dependencies().monitoring;
    ASSERT_TRUE(waitUntil([&] {
        return container->accountListsProvider().hosts().state().size() == 1 && monitoring.state().monitoringEnabled;
    }, kPatienceMs));
    const Host host = container->accountListsProvider().hosts().state().first();
    // Looks at a new menu on each call, so the same question can be repeated after each change of
    // state.
    const auto offered = [&](const QString &label) {
        for (const ContextMenuItem &item : panel->hostMenuItems(host))
            if (item.label == label)
                return true;
        return false;
    };
    EXPECT_TRUE(offered("Start Monitor"));
    EXPECT_FALSE(offered("Stop Monitor"));

    ASSERT_TRUE(runMenuEntry(*panel, host, "Start Monitor"));
    ASSERT_TRUE(waitUntil([&] { return toastTexts().contains(l10n().monitorNeedsOs()); }, kPatienceMs));
    EXPECT_TRUE(monitoring.state().monitors.isEmpty()) << "a start whose agent was not installed is undone";
    // The undo has to reach the cloud too; an empty local list alone could hide a monitor still
    // running there.
    EXPECT_TRUE(runTask(container->apiServiceProvider().getList("/monitor/hosts")).isEmpty());
    EXPECT_TRUE(offered("Start Monitor"));

    // Starts the monitor through the API, which skips the agent's installation, so there is one to
    // stop. The app learns of it through the fetch that follows.
    runTask(container->apiServiceProvider().post(QStringLiteral("/monitor/hosts/%1/start").arg(host.id), QJsonObject{}));
    runTask(monitoring.fetch());
    ASSERT_EQ(monitoring.state().monitors.size(), 1);
    EXPECT_EQ(monitoring.state().monitors[0].status, "starting");
    EXPECT_FALSE(offered("Start Monitor"));
    EXPECT_TRUE(offered("Stop Monitor")) << "this user started it";

    ASSERT_TRUE(runMenuEntry(*panel, host, "Stop Monitor"));
    QDialog *confirm = waitForChild<QDialog>(panel, "confirmDialog");
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->findChild<QLabel *>("confirmMessage")->text(), "Stop monitoring \"lab\"?");
    QPushButton *stop = confirm->findChild<QPushButton *>("confirmButton");
    EXPECT_EQ(stop->text(), "Stop");
    stop->click();
    // Looks for the address inside the text, as the rest of the toast's wording does not matter
    // here.
    const auto refusedShown = [&] {
        for (const QString &text : toastTexts())
            if (text.contains("127.0.0.1:22"))
                return true;
        return false;
    };
    ASSERT_TRUE(waitUntil(refusedShown, kPatienceMs));
    // The success toast must stay away even though the monitor itself is gone: the two outcomes
    // are reported separately.
    EXPECT_FALSE(toastTexts().contains("Monitoring stopped for lab.")) << "the agent's removal failed and says so";
    EXPECT_TRUE(monitoring.state().monitors.isEmpty()) << "the monitor is stopped all the same";
    EXPECT_TRUE(runTask(container->apiServiceProvider().getList("/monitor/hosts")).isEmpty());
    EXPECT_TRUE(offered("Start Monitor"));
}

} // namespace

#include "terminal_tabs_fixture.h"

#include "core/async.h"
#include "screenshot.h"
#include "features/terminal/multiplexer_sessions.h"
#include "ssh/ssh_client.h"
#include "features/terminal/ssh_terminal_connection.h"
#include "features/terminal/terminal_services.h"
#include "core/shell_quote.h"
#include "features/terminal/tmux_sessions_button.h"

#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>
#include <QToolButton>

namespace {

using Status = SshTerminalConnection::Status;
// Generous: the machine may be loaded; every wait ends on an event.
constexpr int kLimitMs = 90000;

QString uniqueId(const char *prefix)
{
    return QStringLiteral("%1-%2").arg(QLatin1String(prefix)).arg(QRandomGenerator::global()->generate64(), 0, 36);
}

class TmuxTerminalTest : public TerminalTabsTest {
protected:
    void SetUp() override
    {
        startServer();
        trustServerKey();
        useMultiplexer = true;
    }

    TerminalTab tabOfSession(const QString &sessionId) const
    {
        TerminalTab tab = sshTab();
        tab.sessionId = sessionId;
        return tab;
    }

    // Connected and the shell's prompt is on screen: keys typed before tmux has taken the
    // terminal would be the PTY's cooked input (Ctrl+C would end the attach).
    static bool connected(SshTerminalView &view)
    {
        return waitUntil([&] { return view.connection().status() == Status::Connected; }, kLimitMs)
               && waitUntil([&] { return shows(view, QStringLiteral("$")); }, kLimitMs);
    }

    // A reattached view shows the session's history (prompts included) before tmux takes
    // the terminal; keys typed before that would be lost. True once tmux has a client on it.
    static bool clientAttached(SshTerminalView &view, const QString &sessionId)
    {
        const QString command = QStringLiteral("[ -n \"$(tmux list-clients -t %1 2>/dev/null)\" ]")
                                    .arg(shellQuote(QStringLiteral("=trvx-") + sessionId));
        return waitUntil([&] { return exitCodeOf(view, command) == 0; }, kLimitMs);
    }

    // The host's answer to a command, over the view's own SSH client.
    static int exitCodeOf(SshTerminalView &view, const QString &command)
    {
        return runTask(view.connection().client()->exec(command), kLimitMs).exitCode;
    }

    static QString hasSession(const QString &name)
    {
        return QStringLiteral("tmux has-session -t ") + shellQuote(QLatin1Char('=') + name);
    }

    static void openTmuxMenu(SshTerminalView &view)
    {
        ASSERT_TRUE(waitUntil([&] { return view.tmuxButton()->isEnabled(); }, kLimitMs));
        view.tmuxButton()->click();
    }

    TerminalServices &services() { return container->terminalServicesProvider(); }

    // What closing the tab does: the agent ends the tab's session, the view goes.
    void closeTab(std::unique_ptr<SshTerminalView> &view)
    {
        const QPointer<SshClient> client = view->connection().client();
        detach(services().agent.destroyIfLive(*view->connection().tab().sessionId), QStringLiteral("test"),
               QStringLiteral("test.closeTab"));
        view.reset();
        waitUntil([&] { return !client; }, kLimitMs);
    }
};

} // namespace

TEST_F(TmuxTerminalTest, ACutConnectionReattachesToTheSameTmuxSessionAndClosingEndsIt)
{
    const QString id = uniqueId("tab");
    auto view = open(tabOfSession(id));
    ASSERT_TRUE(connected(*view));
    typeLine(*view, QStringLiteral("TRVX_MARK=kept-$((40+2)); echo set-$TRVX_MARK"));
    ASSERT_TRUE(waitUntil([&] { return shows(*view, QStringLiteral("set-kept-42")); }, kLimitMs));
    EXPECT_EQ(exitCodeOf(*view, hasSession(QStringLiteral("trvx-") + id)), 0);

    server->dropConnections(server->port());
    ASSERT_TRUE(waitUntil([&] { return view->connection().status() == Status::Disconnected; }, kLimitMs));
    EXPECT_EQ(view->bodyName(), QLatin1String("terminal"));
    view->findChild<QPushButton *>(QStringLiteral("sessionReconnect"))->click();
    ASSERT_TRUE(connected(*view));
    ASSERT_TRUE(clientAttached(*view, id));
    typeLine(*view, QStringLiteral("echo again-$TRVX_MARK"));
    EXPECT_TRUE(waitUntil([&] { return shows(*view, QStringLiteral("again-kept-42")); }, kLimitMs))
        << "the shell that kept the value is the one attached again";

    // Closing the tab: the agent ends the session with the client the view leaves to it.
    const QPointer<SshClient> client = view->connection().client();
    detach(services().agent.destroyIfLive(id), QStringLiteral("test"), QStringLiteral("test.close"));
    view.reset();
    ASSERT_TRUE(client);
    EXPECT_TRUE(waitUntil([&] { return !client; }, kLimitMs)) << "closed and deleted once the session is gone";
    useMultiplexer = false;
    auto again = open(sshTab());
    ASSERT_TRUE(connected(*again));
    EXPECT_NE(exitCodeOf(*again, hasSession(QStringLiteral("trvx-") + id)), 0);
}

TEST_F(TmuxTerminalTest, TheSessionMenuListsAttachesAndKills)
{
    const QString id = uniqueId("menu");
    // Names with a quote and a ";" reach tmux as one word each.
    const QString other = uniqueId("it's; other");
    const QString doomed = uniqueId("doomed");
    auto view = open(tabOfSession(id));
    ASSERT_TRUE(connected(*view));
    ASSERT_EQ(exitCodeOf(*view, QStringLiteral("tmux new-session -d -s ") + shellQuote(other)
                                     + QStringLiteral(" 'echo in-other-session; exec sh'")),
              0);
    ASSERT_EQ(exitCodeOf(*view, QStringLiteral("tmux new-session -d -s ") + shellQuote(doomed)), 0);

    openTmuxMenu(*view);
    ASSERT_NE(menuRow(QStringLiteral("attach:trvx-") + id, kLimitMs), nullptr) << "the tab's own session is listed";
    saveScreenshot(QApplication::activePopupWidget(), QStringLiteral("tmux-session-menu"));
    QWidget *row = menuRow(QStringLiteral("attach:") + other, kLimitMs);
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return shows(*view, QStringLiteral("in-other-session")); }, kLimitMs));
    EXPECT_TRUE(waitUntil([&] { return !view->tmuxButton()->busy(); }, kLimitMs));
    typeLine(*view, QStringLiteral("echo typed-$((6*7))"));
    EXPECT_TRUE(waitUntil([&] { return shows(*view, QStringLiteral("typed-42")); }, kLimitMs))
        << view->terminal()->visibleLines().join(QLatin1Char('\n')).toStdString();
    saveScreenshot(view.get(), QStringLiteral("tmux-attached"));
    EXPECT_EQ(view->connection().status(), Status::Connected);

    openTmuxMenu(*view);
    row = menuRow(QStringLiteral("attach:") + doomed, kLimitMs);
    ASSERT_NE(row, nullptr);
    row->findChild<QToolButton *>(QStringLiteral("menuRowDelete"))->click();
    QDialog *confirm = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        confirm = view->findChild<QDialog *>(QStringLiteral("confirmDialog"));
        return confirm && confirm->isVisible();
    }, kLimitMs));
    EXPECT_TRUE(confirm->findChild<QLabel *>(QStringLiteral("confirmMessage"))->text().contains(doomed));
    confirm->findChild<QPushButton *>(QStringLiteral("confirmButton"))->click();
    EXPECT_TRUE(waitUntil([&] { return exitCodeOf(*view, hasSession(doomed)) != 0; }, kLimitMs));
    EXPECT_EQ(exitCodeOf(*view, hasSession(other)), 0);

    const auto listed = runTask(services().multiplexer.list(view->connection().client(), QStringLiteral("linux")), kLimitMs);
    QStringList names;
    for (const TmuxSessionInfo &session : listed)
        names << session.name;
    EXPECT_TRUE(names.contains(other));
    EXPECT_FALSE(names.contains(doomed));
    exitCodeOf(*view, QStringLiteral("tmux kill-session -t ") + shellQuote(QLatin1Char('=') + other));
    closeTab(view);
}

TEST_F(TmuxTerminalTest, ABlockedCommandNeverReachesTheHost)
{
    const QString blocked = QStringLiteral("/tmp/") + uniqueId("trvx-blocked");
    const QString allowed = QStringLiteral("/tmp/") + uniqueId("trvx-allowed");
    TerminalTab tab = tabOfSession(uniqueId("rules"));
    tab.host.isTeamHost = true;
    tab.host.teamHostAccessId = 42;
    tab.host.remoteOs = QStringLiteral("linux");
    tab.host.commandRestrictionsEnabled = true;
    tab.host.blockedCommandKeys = {QStringLiteral("linux.firewall.ufw")};
    auto view = open(tab);
    ASSERT_TRUE(connected(*view));

    typeLine(*view, QStringLiteral("touch %1; sudo ufw status").arg(blocked));
    ASSERT_TRUE(waitUntil([&] { return view->restrictionDialog() != nullptr; }, kLimitMs));
    QLabel *label = view->restrictionDialog()->findChild<QLabel *>(QStringLiteral("commandProhibitedText"));
    EXPECT_TRUE(label->text().contains(QStringLiteral("Blocked block: ufw")));
    runEventsFor(100);
    EXPECT_TRUE(showsWhole(view->restrictionDialog(), label));
    saveScreenshot(view->restrictionDialog(), QStringLiteral("command-prohibited"));
    EXPECT_EQ(view->restrictionDialog()->windowTitle(), QStringLiteral("Command prohibited"));
    view->restrictionDialog()->findChild<QPushButton *>(QStringLiteral("okButton"))->click();
    EXPECT_TRUE(waitUntil([&] { return view->restrictionDialog() == nullptr; }, kLimitMs));

    // The gate erased the blocked line from the shell: the next line runs on its own.
    typeLine(*view, QStringLiteral("touch %1").arg(allowed));
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(allowed); }, kLimitMs))
        << view->terminal()->visibleLines().join(QLatin1Char('\n')).toStdString();
    runEventsFor(300);
    EXPECT_FALSE(QFile::exists(blocked)) << "the blocked line never ran";

    ASSERT_TRUE(waitUntil([&] { return auditBodies(42).join(QLatin1Char('\n')).contains(QLatin1String("command_entered")); },
                          kLimitMs));
    const QString all = auditBodies(42).join(QLatin1Char('\n'));
    EXPECT_TRUE(all.contains(QLatin1String("policy_blocked")));
    EXPECT_TRUE(all.contains(QLatin1String("command_restrictions")));
    EXPECT_TRUE(all.contains(allowed));
    QFile::remove(allowed);
    closeTab(view);
}

// The app quits with the tab open: its view goes without a close, so the session stays
// on the host, and the tab that comes back with the next start attaches to it. A
// password typed inside the session stays out of the transcript and the audit.
TEST_F(TmuxTerminalTest, ATabThatComesBackAfterARestartFindsItsSession)
{
    const QString id = uniqueId("restart");
    TerminalTab tab = tabOfSession(id);
    tab.host.isTeamHost = true;
    tab.host.teamHostAccessId = 43;
    auto view = open(tab);
    ASSERT_TRUE(connected(*view));
    typeLine(*view, QStringLiteral("TRVX_MARK=back-$((40+2)); echo set-$TRVX_MARK"));
    ASSERT_TRUE(waitUntil([&] { return shows(*view, QStringLiteral("set-back-42")); }, kLimitMs));

    TerminalContextRegistry &contexts = services().contexts;
    typeLine(*view, QStringLiteral("read -s -p 'Password: ' secret; echo; echo length-${#secret}"));
    // The prompt as tmux draws it is seen as one. So is the echo of the command that asks
    // while it has come only as far as its "Password:", and bash's line editor would take
    // keys typed then, never `read`: the prompt counts once the whole command is shown.
    ASSERT_TRUE(waitUntil([&] {
        return shows(*view, QStringLiteral("length-${#secret}"))
               && TerminalInputFilter::isSecretPrompt(contexts.pendingOutput(tab.tabId));
    }, kLimitMs));
    typeLine(*view, QStringLiteral("hunter2-typed"));
    ASSERT_TRUE(waitUntil([&] { return shows(*view, QStringLiteral("length-13")); }, kLimitMs))
        << view->terminal()->visibleLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(contexts.recentCommands(tab.tabId, 100).join('\n').contains(QStringLiteral("hunter2")));
    EXPECT_FALSE(contexts.recentOutput(tab.tabId, 800).contains(QStringLiteral("hunter2")));
    typeLine(*view, QStringLiteral("echo after-$((1+1))"));
    ASSERT_TRUE(waitUntil([&] { return shows(*view, QStringLiteral("after-2")); }, kLimitMs));
    ASSERT_TRUE(waitUntil([&] { return auditBodies(43).join('\n').contains(QStringLiteral("after-$((1+1))")); }, kLimitMs))
        << auditBodies(43).join('\n').toStdString();
    EXPECT_FALSE(auditBodies(43).join('\n').contains(QStringLiteral("hunter2")));

    view.reset();
    restartApp();
    trustServerKey();
    auto again = open(tabOfSession(id));
    ASSERT_TRUE(connected(*again));
    ASSERT_TRUE(clientAttached(*again, id));
    typeLine(*again, QStringLiteral("echo again-$TRVX_MARK"));
    EXPECT_TRUE(waitUntil([&] { return shows(*again, QStringLiteral("again-back-42")); }, kLimitMs))
        << "the shell that kept the value is the one attached again";
    EXPECT_EQ(exitCodeOf(*again, hasSession(QStringLiteral("trvx-") + id)), 0);
    closeTab(again);
}

#include "core/error_sink.h"
#include "features/terminal/agent_service.h"
#include "features/terminal/multiplexer_sessions.h"
#include "ssh/ssh_channel.h"
#include "ssh_test.h"

#include <QFile>
#include <QRandomGenerator>

namespace {

struct CountingSink : ErrorSink {
    void report(const std::exception &failure, const QString &, const QString &operationId, const QVariantMap &) override
    {
        reports << operationId + QStringLiteral(": ") + QString::fromUtf8(failure.what());
    }
    QStringList reports;
};

QString uniqueId(const char *prefix)
{
    return QStringLiteral("%1-%2").arg(QLatin1String(prefix)).arg(QRandomGenerator::global()->generate64(), 0, 36);
}

// Everything a channel printed, and whether it ended. The channel outlives a closed
// scope's reader (output still in flight arrives after close()): the connections go with
// the reader, or a late chunk would be appended to a dead buffer.
struct ChannelOutput {
    explicit ChannelOutput(SshChannel *channel)
    {
        QObject::connect(channel, &SshChannel::output, &context, [this](const QByteArray &bytes) { text += bytes; });
        QObject::connect(channel, &SshChannel::finished, &context, [this] { finished = true; });
    }
    bool waitFor(const QByteArray &needle) { return waitUntil([&] { return text.contains(needle); }, kSshTaskLimitMs); }

    QObject context;
    QByteArray text;
    bool finished = false;
};

} // namespace

class SessionAgentTest : public SshTest {
protected:
    void SetUp() override
    {
        SshTest::SetUp();
        connect(client, options());
    }

    QStringList sessionNames()
    {
        const auto sessions = runTask(menu.list(&client, QStringLiteral("Debian GNU/Linux 12")), kSshTaskLimitMs);
        QStringList names;
        for (const auto &session : sessions)
            names << session.name;
        return names;
    }

    CountingSink sink;
    AgentService agent{sink, nullptr};
    MultiplexerSessions menu{agent};
    SshClient client;
};

TEST_F(SessionAgentTest, TmuxSessionOutlivesItsConnection)
{
    ASSERT_TRUE(runTask(agent.ensureAgent(&client, QStringLiteral("1"), nullptr), kSshTaskLimitMs));
    const QString id = uniqueId("keep");
    ASSERT_TRUE(runTask(agent.createSession(&client, id), kSshTaskLimitMs));
    // Creating it again finds it.
    EXPECT_TRUE(runTask(agent.createSession(&client, id), kSshTaskLimitMs));
    EXPECT_EQ(sessionNames().count(QStringLiteral("trvx-") + id), 1);

    {
        SshChannel *channel = runTask(agent.attachSession(&client, id, 100, 30), kSshTaskLimitMs);
        ChannelOutput output(channel);
        channel->write("echo marker-$((6*7))\r");
        ASSERT_TRUE(output.waitFor("marker-42")) << output.text.toStdString();
        channel->close();
    }

    // A new connection attaches to the same session; its history comes first.
    SshClient again;
    connect(again, options());
    SshChannel *channel = runTask(agent.attachSession(&again, id, 100, 30), kSshTaskLimitMs);
    ChannelOutput output(channel);
    ASSERT_TRUE(output.waitFor("\x1b[2J\x1b[H")) << output.text.toStdString();
    EXPECT_TRUE(output.text.left(output.text.indexOf("\x1b[2J\x1b[H")).contains("marker-42"));
    channel->write("tty\r");
    ASSERT_TRUE(output.waitFor("/dev/pts/"));

    // Closing the tab: the session goes, the client is closed, the view sees it being destroyed.
    agent.registerLiveSession(id, &again);
    auto destroying = agent.destroyIfLive(id);
    EXPECT_TRUE(agent.isDestroyingSession(id));
    runTask(std::move(destroying), kSshTaskLimitMs);
    EXPECT_FALSE(agent.isDestroyingSession(id));
    EXPECT_FALSE(again.isConnected());
    EXPECT_FALSE(sessionNames().contains(QStringLiteral("trvx-") + id));
    EXPECT_TRUE(sink.reports.isEmpty()) << sink.reports.join('\n').toStdString();
}

TEST_F(SessionAgentTest, HostileSessionIdsNeverReachTheShell)
{
    const QString marker = server->path(QStringLiteral("pwned"));
    for (const QString &id : {QStringLiteral("a'b"), QStringLiteral("x; touch ") + marker, QStringLiteral("x y"),
                              QStringLiteral("$(touch ") + marker + QLatin1Char(')'), QString(), QString(65, 'a')}) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_FALSE(runTask(agent.createSession(&client, id), kSshTaskLimitMs));
        EXPECT_THROW(runTask(agent.attachSession(&client, id, 80, 24), kSshTaskLimitMs), StateError);
        runTask(agent.destroySession(&client, id), kSshTaskLimitMs);
    }
    EXPECT_FALSE(QFile::exists(marker));
    // Nothing live: nothing is sent and nothing closed.
    runTask(agent.destroyIfLive(QStringLiteral("never-registered")), kSshTaskLimitMs);
    EXPECT_TRUE(client.isConnected());
}

TEST_F(SessionAgentTest, MenuListsAttachesAndKillsSessions)
{
    // A session of the user's own whose name needs quoting, and one of the driver's.
    const QString own = uniqueId("it's mine; echo");
    const QString kept = uniqueId("kept");
    const SshExecResult made = runTask(client.exec(QStringLiteral("env -u TMUX tmux new-session -d -s ")
                                                   + QStringLiteral("'") + QString(own).replace("'", "'\"'\"'")
                                                   + QStringLiteral("' \\; new-window")),
                                       kSshTaskLimitMs);
    ASSERT_EQ(made.exitCode, 0) << made.standardError.toStdString();
    ASSERT_TRUE(runTask(agent.createSession(&client, kept), kSshTaskLimitMs));

    const auto sessions = runTask(menu.list(&client, QStringLiteral("Ubuntu")), kSshTaskLimitMs);
    const auto mine = std::find_if(sessions.begin(), sessions.end(), [&](const auto &s) { return s.name == own; });
    ASSERT_NE(mine, sessions.end());
    EXPECT_EQ(mine->windows, QStringLiteral("2"));
    EXPECT_EQ(mine->attached, QStringLiteral("0"));
    EXPECT_TRUE(mine->subtitle().startsWith(QStringLiteral("2 windows - "))) << mine->subtitle().toStdString();

    SshChannel *channel = runTask(menu.attach(&client, *mine, QStringLiteral("Ubuntu"), 90, 25), kSshTaskLimitMs);
    ChannelOutput output(channel);
    channel->write("tmux display-message -p '#{session_name}|#{client_termname}'\r");
    ASSERT_TRUE(output.waitFor((own + QStringLiteral("|xterm-256color")).toUtf8())) << output.text.toStdString();
    channel->close();

    // The driver's session is killed through the driver, the other through tmux.
    TmuxSessionInfo keptInfo;
    keptInfo.name = QStringLiteral("trvx-") + kept;
    runTask(menu.kill(&client, keptInfo, QStringLiteral("Ubuntu")), kSshTaskLimitMs);
    runTask(menu.kill(&client, *mine, QStringLiteral("Ubuntu")), kSshTaskLimitMs);
    const QStringList left = sessionNames();
    EXPECT_FALSE(left.contains(own));
    EXPECT_FALSE(left.contains(keptInfo.name));
    // Killing what is gone fails with tmux's own words.
    EXPECT_THROW(runTask(menu.kill(&client, *mine, QStringLiteral("Ubuntu")), kSshTaskLimitMs), StateError);
}

// tmux's server ends a moment after its last session was killed; a list in that moment
// meets a server that goes without answering.
TEST_F(SessionAgentTest, AListWhileTmuxsServerGoesFindsNoSessions)
{
    server->setFakeOs(QStringLiteral("tmux-exiting"));
    SshClient exiting;
    connect(exiting, options(server->fakeOsPort()));
    EXPECT_TRUE(runTask(menu.list(&exiting, QStringLiteral("Ubuntu")), kSshTaskLimitMs).isEmpty());
}

// The "Windows" host of the fake server: a POSIX shell, no tmux of its own, and the
// stand-in agent uploaded from the app's assets.
class WindowsAgentTest : public SshTest {
protected:
    void SetUp() override
    {
        SshTest::SetUp();
        server->setFakeOs(QStringLiteral("windows-agent"));
        connect(client, options(server->fakeOsPort()));
        QFile script(QStringLiteral(TARVEX_SSHD_SCRIPTS "/stand_in_agent.sh"));
        ASSERT_TRUE(script.open(QIODevice::ReadOnly));
        agentBytes = script.readAll();
    }

    QStringList agentLog() const
    {
        QFile log(server->path(QStringLiteral("winhome/.tarvex/agent.log")));
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts)
                                             : QStringList();
    }

    AgentService::InstallPrompt answer(bool agree)
    {
        return [this, agree]() -> QCoro::Task<bool> {
            ++asked;
            co_return agree;
        };
    }

    CountingSink sink;
    QByteArray agentBytes;
    QStringList assetsAsked;
    AgentService agent{sink, [this](const QString &name) -> std::optional<QByteArray> {
                           assetsAsked << name;
                           return agentBytes;
                       }};
    SshClient client;
    int asked = 0;
};

TEST_F(WindowsAgentTest, UploadsTheAgentAndInstallsOnlyWhenTheUserAgrees)
{
    EXPECT_FALSE(runTask(agent.ensureAgent(&client, QStringLiteral("9"), answer(false)), kSshTaskLimitMs));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(assetsAsked, QStringList{QStringLiteral("tarvex-agent-windows-amd64.exe")});
    EXPECT_EQ(agentLog(), QStringList{QStringLiteral("[ping]")});

    // Two terminals of the host connecting together share one preparation. The agent is
    // there now, its multiplexer is not: the user is asked once, then it is installed.
    auto first = agent.ensureAgent(&client, QStringLiteral("9"), answer(true));
    auto second = agent.ensureAgent(&client, QStringLiteral("9"), answer(true));
    EXPECT_TRUE(runTask(std::move(first), kSshTaskLimitMs));
    EXPECT_TRUE(runTask(std::move(second), kSshTaskLimitMs));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(assetsAsked.size(), 1);
    EXPECT_EQ(agentLog(), (QStringList{"[ping]", "[ping]", "[install-tmux]", "[ping]"}));
    // Ready now: the health check alone.
    EXPECT_TRUE(runTask(agent.ensureAgent(&client, QStringLiteral("9"), answer(false)), kSshTaskLimitMs));
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(sink.reports.isEmpty()) << sink.reports.join('\n').toStdString();
}

TEST_F(WindowsAgentTest, SessionsGoThroughTheAgent)
{
    ASSERT_TRUE(runTask(agent.ensureAgent(&client, QStringLiteral("3"), answer(true)), kSshTaskLimitMs));
    const QString id = uniqueId("win");
    ASSERT_TRUE(runTask(agent.createSession(&client, id), kSshTaskLimitMs));
    SshChannel *channel = runTask(agent.attachSession(&client, id, 80, 24), kSshTaskLimitMs);
    ChannelOutput output(channel);
    channel->write("echo agent-$((40+2))\r");
    ASSERT_TRUE(output.waitFor("agent-42")) << output.text.toStdString();
    channel->close();
    runTask(agent.destroySession(&client, id), kSshTaskLimitMs);
    // The id reached the agent as one argument each time.
    const QStringList log = agentLog();
    for (const char *command : {"create", "attach", "destroy"})
        EXPECT_TRUE(log.contains(QStringLiteral("[%1][%2]").arg(QLatin1String(command), id))) << command;
    EXPECT_FALSE(runTask(agent.createSession(&client, QStringLiteral("bad id")), kSshTaskLimitMs));
    EXPECT_EQ(agentLog().size(), log.size());
}

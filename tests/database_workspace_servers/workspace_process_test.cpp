// The real workspace process (the app's executable with "--database-workspace"), offscreen,
// driven over its standard streams.
#include "database_test.h"
#include "features/database_services/workspace/database_window_service.h"

#include <QElapsedTimer>
#include <QProcess>
#include <csignal>

namespace {

namespace protocol = database_workspace_protocol;

// The id also goes into the name ("a" gives "db a"), so two ids make two profiles that point at
// the same test database with the same login.
DatabaseProfile workspaceProfile(const QString &id)
{
    DatabaseProfile profile;
    profile.id = id;
    profile.name = QStringLiteral("db ") + id;
    profile.engine = DatabaseEngine::postgresql;
    profile.host = QStringLiteral("127.0.0.1");
    profile.port = DatabaseServers::shared().pgPort();
    profile.username = DatabaseServers::kUser;
    profile.password = DatabaseServers::shared().password();
    profile.parameters = {{QStringLiteral("database"), DatabaseServers::kDatabase}};
    return profile;
}

QString requestLine(const QString &id)
{
    // The encoded request carries no line ending; the caller has to add one before sending it.
    return protocol::encodeOpenRequest({workspaceProfile(id), std::nullopt, QStringLiteral("device"), QStringLiteral("de")});
}

// The workspace started by hand, for what happens before and around its first request.
struct Workspace {
    QProcess process;
    Workspace()
    {
        process.setProgram(QStringLiteral(TARVEX_APP_PATH));
        process.setArguments({QStringLiteral("--database-workspace")});
        process.start();
        // An EXPECT, since a gtest ASSERT returns from its function and so cannot be used in a
        // constructor.
        EXPECT_TRUE(process.waitForStarted());
    }
    ~Workspace()
    {
        // A process still running when a test returns early is killed and reaped here, so it does
        // not outlive its test.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    // QProcess buffers the bytes; they go out while events are handled, for instance during the
    // wait in ended().
    void send(const QByteArray &bytes) { process.write(bytes); }
    bool ended(int withinMs) { return waitUntil([&] { return process.state() == QProcess::NotRunning; }, withinMs); }
};

TEST(WorkspaceProcess, StartFailsWithOneLineOnStandardError)
{
    // "[1]" is valid JSON but no object, so it counts as an invalid profile. An object without a
    // profile gets the same message as no input.
    const struct {
        const char *name;
        QByteArray input;
        QString message;
    } cases[] = {
        {"input closed before any line", "", "Database workspace profile is required."},
        {"first line no request", "[1]\n", "Invalid database workspace profile."},
        {"request without profile", "{\"device_id\":\"d\"}\n", "Database workspace profile is required."},
    };
    for (const auto &c : cases) {
        Workspace workspace;
        workspace.send(c.input);
        // The channel closes after the buffered input is written, so the process reads the case's
        // bytes and then the end of its input.
        workspace.process.closeWriteChannel();
        ASSERT_TRUE(workspace.ended(kWaitMs)) << c.name;
        EXPECT_EQ(workspace.process.exitCode(), 1) << c.name;
        // Qt's own warnings may come first; the start's failure is the last line.
        EXPECT_TRUE(("\n" + QString::fromUtf8(workspace.process.readAllStandardError())).endsWith("\n" + c.message + "\n"))
            << c.name;
        EXPECT_TRUE(workspace.process.readAllStandardOutput().isEmpty()) << c.name;
    }
}

TEST(WorkspaceProcess, NoFirstLineInTimeEndsTheStart)
{
    // Nothing is sent and the input stays open, so the process has to end by its own time limit
    // and not because its input ended.
    Workspace workspace;
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(workspace.ended(kWaitMs));
    // The clock starts after the process did, so slightly less than the full 10 s can show here;
    // 9500 ms leaves room for that.
    EXPECT_GE(clock.elapsed(), 9500);
    EXPECT_EQ(workspace.process.exitCode(), 1);
    EXPECT_FALSE(workspace.process.readAllStandardError().isEmpty());
}

TEST(WorkspaceProcess, StaysOpenAfterItsInputEndsAndSkipsBadLines)
{
    // CRLF endings, a bad line between two requests, then the input closes. The lines are
    // made (and the servers started) before the workspace, whose first line has 10 s.
    const QByteArray input = requestLine("a").toUtf8() + "\r\n" + "{broken\r\n" + requestLine("b").toUtf8() + "\r\n";
    Workspace workspace;
    workspace.send(input);
    workspace.process.closeWriteChannel();
    // Here ended() is expected to wait its 3 s in vain: neither the broken line nor the closed
    // input may end the process.
    ASSERT_FALSE(workspace.ended(3000)) << workspace.process.exitStatus() << " " << workspace.process.exitCode() << " "
                                        << workspace.process.readAllStandardError().toStdString();
    const qint64 pid = workspace.process.processId();
    ASSERT_GT(pid, 0); // never the process group
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    EXPECT_TRUE(workspace.ended(kWaitMs));
}

TEST(WorkspaceProcess, ProfilesShareTheWorkspaceTheAppStarts)
{
    // As the app starts it: through its client-launcher mode, tied to this process.
    const QString app = QStringLiteral(TARVEX_APP_PATH);
    // What follows "--" is the command for the launcher to run: the same executable again, in its
    // workspace mode.
    DatabaseWindowService service(
        {app,
         {QStringLiteral("--tarvex-client-launcher"),
          QStringLiteral("--parent-pid=") + QString::number(QCoreApplication::applicationPid()),
          QStringLiteral("--session-id=database-workspace"), QStringLiteral("--"), app,
          QStringLiteral("--database-workspace")}});
    runTask(service.open({workspaceProfile("a"), std::nullopt, QStringLiteral("device"), QString()}, {}));
    const qint64 pid = service.processId();
    ASSERT_NE(pid, 0);
    runTask(service.open({workspaceProfile("b"), std::nullopt, QStringLiteral("device"), QString()}, {}));
    EXPECT_EQ(service.processId(), pid);
    // Events run for another second, so a process that exits shortly after the second request is
    // noticed by the next check.
    runEventsFor(1000);
    EXPECT_EQ(service.processId(), pid);
    QElapsedTimer clock;
    clock.start();
    runTask(service.terminateAllWorkspaces());
    EXPECT_EQ(service.processId(), 0);
    // Ending sooner than the grace time shows that the process went when asked and the time was
    // not waited out.
    EXPECT_LT(clock.elapsed(), DatabaseWindowService::kTerminateGraceMs);
}

} // namespace

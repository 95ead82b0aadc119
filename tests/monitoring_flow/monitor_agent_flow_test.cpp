// The monitor agent on Windows and macOS hosts played by the fake-system server: the install
// and removal commands as the app sends them, what reaches the host's standard input, and
// the heartbeats reaching a local cloud. macOS runs the agent's own script in real sh with
// stand-ins for the system's tools and launchd; Windows plays the install script and the
// agent's first heartbeat. Only a real host runs PowerShell, the scheduled task and launchd.
#include "argv_sampler.h"
#include "cloud_test.h"
#include "core/errors.h"
#include "core/failure_kind.h"
#include "features/monitoring/monitor_install_service.h"
#include "features/monitoring/monitoring_notifier.h"
#include "host_keys/known_hosts_service.h"
#include "memory_preference_store.h"
#include "sshd_server.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

namespace {

// Milliseconds allowed for one start or stop of a monitor, so a hung command ends the test after
// two minutes.
constexpr int kFlowLimitMs = 120000;

// Fixture for the played hosts. saveHost writes the system to play into state.json, the SSH server
// hands each command to the fake-system script, and the script keeps its state in the same folder.
// The tests then read through state() and log() what the commands did. A test must therefore call
// saveHost before it starts a monitor.
class MonitorAgentFlowTest : public CloudTest {
protected:
    void SetUp() override
    {
        // The cloud starts first because the API service needs its address. The short interval
        // brings heartbeats in well within the 30 seconds waitForMonitor allows.
        cloud.start({"--monitor-interval", "1"});
        apiService = std::make_unique<ApiService>(cloud.apiUrl());
        signUp(api(), "ana@example.com");
        // QTemporaryDir makes a folder that only its owner can enter. It is opened up because the
        // commands run as the SSH user, who need not be the account running the test.
        ASSERT_TRUE(dir.isValid());
        ::chmod(dir.path().toLocal8Bit().constData(), 0777);
        QFile::copy(TARVEX_FAKE_SYSTEM, dir.filePath("fake_system.py"));
        ::chmod(dir.filePath("fake_system.py").toLocal8Bit().constData(), 0755);
        QDir(dir.path()).mkpath("bin");
        QDir(dir.path()).mkpath("home");
        ::chmod(dir.filePath("home").toLocal8Bit().constData(), 0777);
        // Each tool name links to the one script, so a call of uname or launchctl from bin ends up
        // in the fake system.
        for (const char *tool : {"uname", "sysctl", "vm_stat", "launchctl", "pkill", "sw_vers"})
            QFile::link(dir.filePath("fake_system.py"), dir.filePath(QStringLiteral("bin/") + tool));
        // ForceCommand makes sshd run the script in place of whatever the client asked for; the
        // script gets the folder as its argument. The port is known only from here on, so hosts
        // can be saved only after this.
        port = sshd.startVariant(
            {QStringLiteral("ForceCommand /usr/bin/python3 %1 %2").arg(dir.filePath("fake_system.py"), dir.path())});
    }

    // The launchd map holds process ids as values. The minus sign sends the signal to the whole
    // process group, so children the agent has started go with it. A state without that map gives
    // an empty object and the loop does nothing.
    void TearDown() override
    {
        // Whatever the emulated launchd still runs ends with the test.
        for (const QJsonValue &pid : state().value("launchd").toObject())
            ::kill(-pid.toInt(), SIGKILL);
    }

    // Starts the played host afresh: no users, an empty log, and the SSH server's password as the
    // one accepted. Whatever an earlier call left in the file is overwritten.
    void setState(const QString &system)
    {
        const QJsonObject state{{"system", system},
                                {"users", QJsonObject{}},
                                {"passwords", QJsonArray{sshd.password()}},
                                {"home", dir.filePath("home")},
                                {"log", QJsonArray{}}};
        QFile file(dir.filePath("state.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(state).toJson());
        // Closing flushes the text to disk before a played command can read it.
        file.close();
        ::chmod(file.fileName().toLocal8Bit().constData(), 0666);
        // The lock file is made ahead of time with open permissions, so that it does not belong to
        // whichever account happens to lock first. The explicit chmod is needed because the umask
        // would trim the mode at creation.
        QFile lock(dir.filePath("state.json.lock"));
        lock.open(QIODevice::WriteOnly);
        ::chmod(lock.fileName().toLocal8Bit().constData(), 0666);
    }
    // Reads the file anew on each call, since the played commands change it between calls. A
    // missing or unreadable file gives an empty object.
    QJsonObject state() const
    {
        QFile file(dir.filePath("state.json"));
        file.open(QIODevice::ReadOnly);
        return QJsonDocument::fromJson(file.readAll()).object();
    }
    // The entries in the order the script wrote them. Tests look for a whole entry, not for a part
    // of one.
    QStringList log() const
    {
        QStringList lines;
        for (const QJsonValue &line : state().value("log").toArray())
            lines.append(line.toString());
        return lines;
    }

    // The state has to be in place before a command can arrive, so it is written before the host
    // is saved. The same name tells the fake what to play and the app which system to expect.
    Host saveHost(const QString &remoteOs)
    {
        setState(remoteOs);
        const QJsonObject json = runTask(api().post("/hosts", QJsonObject{{"label", "Played host"},
                                                                      {"hostname", "127.0.0.1"},
                                                                      {"port", port},
                                                                      {"username", SshdServer::kUser},
                                                                      {"remote_os", remoteOs}}));
        return Host::fromJson(json);
    }

    // Built on first use, because the cloud's addresses are not known when the fixture is
    // constructed. Later calls return the same notifier, so its list of monitors lasts through the
    // test.
    MonitoringNotifier &monitoring()
    {
        if (!_monitoring) {
            _installer = std::make_unique<MonitorInstallService>(MonitorInstallDependencies{
                api(),
                [this](HostCredentialsRequest request) -> QCoro::Task<SshCredentials> {
                    // The address comes from the host as the app passes it on, while port, user
                    // and password come from the running SSH server.
                    SshCredentials credentials;
                    credentials.host = request.host.value("hostname").toString();
                    credentials.port = port;
                    credentials.username = SshdServer::kUser;
                    credentials.password = sshd.password();
                    co_return credentials;
                },
                knownHosts, cloud.origin(), cloud.apiUrl()});
            _monitoring = std::make_unique<MonitoringNotifier>(api(), *_installer);
        }
        return *_monitoring;
    }

    std::optional<HostMonitor> waitForMonitor(qint64 id, const std::function<bool(const HostMonitor &)> &accept)
    {
        std::optional<HostMonitor> found;
        // Each round fetches the list and then looks the id up. While the monitor is not listed,
        // found is empty and accept is not called.
        waitUntil([&] {
            runTask(monitoring().fetch());
            found = monitoring().state().monitorById(id);
            return found && accept(*found);
        }, 30000);
        return found;
    }

    ApiService &api() { return *apiService; }

    SshdServer sshd;
    QTemporaryDir dir;
    int port = 0;
    std::unique_ptr<ApiService> apiService;
    MemoryPreferenceStore preferences;
    // Must stay below preferences: members are initialised in the order they are declared, and
    // this one is built from it.
    KnownHostsService knownHosts{preferences};
    // Accepts any host key, since these tests are not about that question.
    const HostKeyPrompter trust = [](HostKeyPrompt) -> QCoro::Task<bool> { co_return true; };

private:
    // Declared before the notifier, which is built from it, so that it is destroyed after the
    // notifier.
    std::unique_ptr<MonitorInstallService> _installer;
    std::unique_ptr<MonitoringNotifier> _monitoring;
};

// The percentages are optional values, so a reading of 0 percent still counts as present.
bool isOnlineWithMetrics(const HostMonitor &monitor)
{
    return monitor.status == "online" && monitor.metricPercent("cpu") && monitor.metricPercent("ram")
           && monitor.metricPercent("disk");
}

// The mask keeps the permission bits and drops the file type. A missing file gives -1, which
// equals no mode.
int modeOf(const QString &path)
{
    struct stat info {};
    return ::stat(path.toLocal8Bit().constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

TEST_F(MonitorAgentFlowTest, OnMacOsTheAgentRunsUnderLaunchdAndStoppingUnloadsAndRemovesIt)
{
    const Host saved = saveHost("macos");
    // Started before the install, so that it sees the command lines of the whole run.
    ArgvSampler sampler;
    const HostMonitor started = runTask(monitoring().startMonitor(saved, trust), kFlowLimitMs);
    const auto online = waitForMonitor(started.id, isOnlineWithMetrics);
    ASSERT_TRUE(online) << log().join('\n').toStdString();
    EXPECT_NEAR(*online->metricPercent("ram"), 47.68, 0.01) << "memory read from vm_stat and sysctl";

    const QString home = dir.filePath("home");
    const QString plist = home + "/Library/LaunchAgents/com.tarvex.monitor-agent.plist";
    const QString envFile = home + "/.tarvex/monitor-agent.env";
    EXPECT_TRUE(QFile::exists(plist));
    EXPECT_TRUE(QFile::exists(home + "/.tarvex/bin/tarvex-monitor-agent"));
    EXPECT_EQ(modeOf(envFile), 0600);
    QFile env(envFile);
    ASSERT_TRUE(env.open(QIODevice::ReadOnly));
    const QByteArray envText = env.readAll();
    // 21 is the length of "TARVEX_MONITOR_TOKEN=", so a line ending in "=abc" gives "abc".
    const QByteArray token = envText.mid(envText.indexOf("TARVEX_MONITOR_TOKEN=") + 21).split('\n').first();
    // With an empty token the search of the command lines below would prove nothing.
    ASSERT_FALSE(token.isEmpty());
    EXPECT_FALSE(sampler.holds(QString::fromUtf8(token))) << "the install token stood in no argv";
    EXPECT_FALSE(sampler.holds(sshd.password()));
    const QJsonObject launched = state().value("launchd").toObject();
    ASSERT_EQ(launched.size(), 1) << "launchctl load started the agent";
    const int agentPid = launched.begin().value().toInt();
    // Signal 0 is not delivered; kill only reports whether the process exists.
    EXPECT_EQ(::kill(agentPid, 0), 0);

    // The result names the layout that was removed: "user" for files under the home folder,
    // "system" on Windows.
    EXPECT_EQ(runTask(monitoring().stopMonitor(started.id, trust), kFlowLimitMs), QStringList{"user"});
    EXPECT_TRUE(state().value("launchd").toObject().isEmpty()) << "launchctl unload ended it";
    // A process may take a moment to vanish after the unload, so its end is waited for.
    EXPECT_TRUE(waitUntil([&] { return ::kill(agentPid, 0) != 0; }, 10000));
    for (const QString &path : {plist, envFile, home + "/.tarvex/bin/tarvex-monitor-agent"})
        EXPECT_FALSE(QFile::exists(path)) << path.toStdString();
    EXPECT_TRUE(log().contains("launchctl unload " + plist)) << log().join('\n').toStdString();
}

TEST_F(MonitorAgentFlowTest, OnWindowsTheTokenGoesOnStandardInputAndTheTaskIsRemovedAsTheSystemLayout)
{
    const Host saved = saveHost("windows");
    const HostMonitor started = runTask(monitoring().startMonitor(saved, trust), kFlowLimitMs);
    ASSERT_TRUE(waitForMonitor(started.id, isOnlineWithMetrics)) << log().join('\n').toStdString();
    const QJsonObject agent = state().value("monitor").toObject();
    EXPECT_EQ(agent.value("task").toString(), "TarvexMonitorAgent");
    EXPECT_EQ(agent.value("monitor_id").toString(), QString::number(started.id));
    EXPECT_EQ(agent.value("agent_sha256").toString(),
              runTask(api().get("/monitor/agent")).value("ps1_sha256").toString())
        << "the download was checked against the API's checksum";
    // Both lines compare whole log entries, which the fake system writes when it looks at the
    // script and its standard input.
    EXPECT_TRUE(log().contains("stdin: a token line"));
    EXPECT_FALSE(log().contains("TOKEN IN SCRIPT"));

    EXPECT_EQ(runTask(monitoring().stopMonitor(started.id, trust), kFlowLimitMs), QStringList{"system"});
    EXPECT_FALSE(state().contains("monitor"));
    // No fetch comes in between: stopMonitor itself takes the monitor off the notifier's list.
    EXPECT_TRUE(monitoring().state().monitors.isEmpty());
}

TEST_F(MonitorAgentFlowTest, OnWindowsATamperedAgentIsRefusedAndNothingIsLeft)
{
    // Swaps the agent's content on the cloud before the install, so that the download no longer
    // fits the checksum the install compares it with.
    cloud.admin("/monitor-agent", QJsonObject{{"name", "agent.ps1"}, {"content", "Write-Output 'not ours'\n"}});
    const Host saved = saveHost("windows");
    try {
        runTask(monitoring().startMonitor(saved, trust), kFlowLimitMs);
        // Reached only if nothing was thrown. An exception of another type passes the handler and
        // fails the test through gtest.
        ADD_FAILURE() << "the install went on";
    } catch (const AppError &failure) {
        EXPECT_EQ(failure.failureKind(), FailureKind::MonitorInstallFailed);
        EXPECT_EQ(failure.message(), "The downloaded monitor agent does not match its checksum; nothing was run.");
    }
    // Host and cloud are both checked, because a failed start has to clean up on each side.
    EXPECT_FALSE(state().contains("monitor"));
    EXPECT_TRUE(runTask(api().getList("/monitor/hosts")).isEmpty()) << "the failed start stopped the monitor";
}

} // namespace

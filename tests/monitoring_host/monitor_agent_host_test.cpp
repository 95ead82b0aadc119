// The monitor agent end to end on a Linux host: installed through the app's install service
// over SSH, its heartbeats reaching a local cloud inside the host's namespaces, removed
// again. A stand-in at /usr/local/bin/systemctl plays systemd for the system layout: it
// starts a unit's ExecStart in the background and stops it by its pid. A sampler reads
// every process's argv while an install runs.
#include "argv_sampler.h"
#include "cloud_test.h"
#include "core/errors.h"
#include "core/failure_kind.h"
#include "features/monitoring/monitor_install_service.h"
#include "features/monitoring/monitoring_notifier.h"
#include "host_fixture.h"
#include "host_keys/known_hosts_service.h"
#include "memory_preference_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <thread>

namespace {

// Milliseconds allowed for one start or stop of a monitor, each of which runs several steps over
// SSH.
constexpr int kLimitMs = 120000;
const QString kPlainAccount = QStringLiteral("tarvex-plain");

// Starts the program directly, without a shell, so arguments need no quoting. It returns standard
// output followed by standard error; the exit code is dropped, so a caller that cares has to check
// the effect.
QString run(const QString &program, const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    process.start(program, arguments);
    process.write(input);
    // Sends end of file. Programs such as chpasswd read until then and would otherwise wait for
    // the full minute.
    process.closeWriteChannel();
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
}

// Returns void because ASSERT_TRUE needs that. The mode is set by a separate call, since the umask
// would trim it at creation.
void writeRootFile(const QString &path, const QByteArray &content, int mode)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
    file.close();
    ::chmod(path.toLocal8Bit().constData(), mode);
}

// The agent processes: "<user> <argv>" each. The agent's subshells (a command
// substitution forks the shell) share its argv and count with it.
QStringList agentProcesses()
{
    // Both maps are keyed by process id: first the matching command lines, then the parent of
    // each. The parents can be judged only after the whole of /proc has been read, as a child may
    // be listed before its parent.
    QHash<QString, QByteArray> argvs;
    QHash<QString, QString> parents;
    // Entries that are not processes drop out below, as they offer no cmdline with the agent's
    // text. A process that ends during the walk fails to open and is skipped.
    for (const QString &pid : QDir("/proc").entryList(QDir::Dirs)) {
        QFile file("/proc/" + pid + "/cmdline");
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // The kernel separates arguments with zero bytes. "/bin/sh", the agent's path and "run"
        // thus become one line with blanks, which the search for "tarvex-monitor-agent run" relies
        // on.
        const QByteArray argv = file.readAll().replace('\0', ' ').trimmed();
        if (!argv.contains("tarvex-monitor-agent run"))
            continue;
        argvs.insert(pid, argv);
        QFile status("/proc/" + pid + "/status");
        // The number follows a tab, so "PPid:\t812" gives "812" after cutting five characters and
        // trimming.
        if (status.open(QIODevice::ReadOnly))
            for (const QByteArray &line : status.readAll().split('\n'))
                if (line.startsWith("PPid:"))
                    parents.insert(pid, QString::fromLatin1(line.mid(5).trimmed()));
    }
    QStringList found;
    for (auto it = argvs.cbegin(); it != argvs.cend(); ++it) {
        // Counts only the topmost agent. If 812 is the agent and 830 its subshell, 830 has parent
        // 812 in the map and is left out, so one entry remains.
        if (argvs.contains(parents.value(it.key())))
            continue;
        // The owner of a process's folder in /proc is the user it runs as. A user id without an
        // account entry is shown as "?".
        const struct passwd *owner = ::getpwuid(QFileInfo("/proc/" + it.key()).ownerId());
        found.append(QString::fromLatin1(owner ? owner->pw_name : "?") + ' ' + QString::fromUtf8(it.value()));
    }
    return found;
}

// Permission bits without the file type, or -1 for a missing file, so that a comparison with 0600
// fails in that case too.
int modeOf(const QString &path)
{
    struct stat info {};
    return ::stat(path.toLocal8Bit().constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}


// Fixture that uses the test machine itself as the monitored host, reached over SSH at port 22. It
// adds an account and writes under /usr/local/bin and /run, so it has to run as root. Each test
// saves a host for one account, builds its own notifier around the shared installer() and compares
// the files and processes on the machine with what the cloud lists.
class MonitorAgentHostTest : public CloudTest {
protected:
    void SetUp() override
    {
        cloud.start({"--monitor-interval", "1"});
        apiService = std::make_unique<ApiService>(cloud.apiUrl());
        signUp(api(), "ana@example.com");
        // If the account is already there, useradd fails without effect, as run() ignores the exit
        // code, and the next line sets the same password again.
        run("useradd", {"--create-home", "--shell", "/bin/bash", kPlainAccount});
        // chpasswd reads name and password from standard input, so the password does not appear in
        // a command line that the sampler could pick up. It must match the one the plain account's
        // test logs in with.
        run("chpasswd", {}, (kPlainAccount + ":plain-Pa55-word\n").toUtf8());
        // systemd's sign that it runs, and the stand-in for systemctl.
        QDir().mkpath("/run/systemd/system");
        writeRootFile("/usr/local/bin/systemctl", R"sh(#!/bin/sh
# Plays systemd for the monitor agent's unit: enable --now starts its ExecStart, stop ends it.
unit=
for word in "$@"; do case "$word" in *.service) unit=$word ;; esac; done
pids=/run/systemctl-stand-in
mkdir -p "$pids"
case "$1" in
daemon-reload|disable) exit 0 ;;
enable|start)
  [ -f "/etc/systemd/system/$unit" ] || { echo "Unit $unit not found." >&2; exit 5; }
  command=$(sed -n 's/^ExecStart=//p' "/etc/systemd/system/$unit")
  setsid $command </dev/null >/dev/null 2>&1 &
  echo $! > "$pids/$unit"
  exit 0 ;;
stop)
  [ -f "$pids/$unit" ] && kill "$(cat "$pids/$unit")" 2>/dev/null
  rm -f "$pids/$unit"
  exit 0 ;;
esac
echo "systemctl stand-in: $*" >&2
exit 1
)sh", 0755);
    }

    // A surviving agent counts as a failure of the test that left it, and is then ended so that
    // the next test starts without one.
    void TearDown() override
    {
        for (const QString &process : agentProcesses())
            ADD_FAILURE() << "an agent outlived its test: " << process.toStdString();
        // The pattern [t]arvex matches "tarvex" but not its own spelling, so a process that merely
        // carries this pattern in its arguments is not hit.
        run("pkill", {"-f", "[t]arvex-monitor-agent run"});
    }

    // A saved host of the account: this test host as `account`.
    Host saveHost(const HostAccount &account)
    {
        const QJsonObject json = runTask(api().post("/hosts", QJsonObject{{"label", "Test host"},
                                                                      {"hostname", "127.0.0.1"},
                                                                      {"port", 22},
                                                                      {"username", account.name},
                                                                      {"remote_os", "linux"}}));
        // Stored under the id the cloud assigned, because the credentials callback gets only the
        // host's data and has to find the account again by that id.
        _accounts.insert(json.value("id").toInteger(), account);
        return Host::fromJson(json);
    }

    // Built on first use, once the cloud's addresses are known, and kept for the whole test. It
    // belongs to the fixture and so outlives the notifiers that the tests build from it as local
    // variables.
    MonitorInstallService &installer()
    {
        if (!_installer)
            _installer = std::make_unique<MonitorInstallService>(MonitorInstallDependencies{
                api(),
                [this](HostCredentialsRequest request) -> QCoro::Task<SshCredentials> {
                    // The host must have been saved through saveHost; for any other id the lookup
                    // gives an empty account and the login fails.
                    const HostAccount account = _accounts.value(request.host.value("id").toInteger());
                    SshCredentials credentials;
                    credentials.host = request.host.value("hostname").toString();
                    credentials.port = 22;
                    credentials.username = account.name;
                    credentials.password = account.password;
                    co_return credentials;
                },
                knownHosts, cloud.origin(), cloud.apiUrl()});
        return *_installer;
    }

    // Trusts the host's key when asked, and counts the questions.
    HostKeyPrompter trustingPrompter()
    {
        return [this](HostKeyPrompt) -> QCoro::Task<bool> {
            // The count lives in the fixture, so a test can check how often the question was put,
            // whatever the answer.
            ++hostKeyQuestions;
            co_return true;
        };
    }

    // The monitor as the cloud lists it, once `accept` holds for it.
    std::optional<HostMonitor> waitForMonitor(MonitoringNotifier &monitoring, qint64 id,
                                              const std::function<bool(const HostMonitor &)> &accept)
    {
        std::optional<HostMonitor> found;
        // Each round fetches the cloud's list before looking up the id. While the monitor is not
        // listed, found is empty and accept is not called.
        waitUntil([&] {
            runTask(monitoring.fetch());
            found = monitoring.state().monitorById(id);
            return found && accept(*found);
        }, 30000);
        return found;
    }

    ApiService &api() { return *apiService; }

    TestHost host;
    std::unique_ptr<ApiService> apiService;
    MemoryPreferenceStore preferences;
    // Built from preferences, which therefore has to be declared above it. Both are new for each
    // test, so every test begins without a known host key.
    KnownHostsService knownHosts{preferences};
    int hostKeyQuestions = 0;

private:
    QHash<qint64, HostAccount> _accounts;
    std::unique_ptr<MonitorInstallService> _installer;
};

// The chain stops at the first part that is missing, so lastMetrics is read only once cpu and ram
// have given values. For the disk it is enough that the key is there.
bool isOnlineWithMetrics(const HostMonitor &monitor)
{
    return monitor.status == "online" && monitor.metricPercent("cpu") && monitor.metricPercent("ram")
           && monitor.lastMetrics->contains("disk");
}

} // namespace

// Without sudo the install has to stay in the account's home folder, and the agent runs as that
// account. The test follows it from the host key question through heartbeats and history to
// removal.
TEST_F(MonitorAgentHostTest, APlainAccountGetsThePerUserAgentAndStoppingRemovesIt)
{
    const HostAccount plain{kPlainAccount, QStringLiteral("plain-Pa55-word")};
    const Host saved = saveHost(plain);
    MonitoringNotifier monitoring(api(), installer());
    ArgvSampler sampler;
    const HostKeyPrompter ask = trustingPrompter();
    const HostMonitor started = runTask(monitoring.startMonitor(saved, ask), kLimitMs);
    // The key store is empty at the start of the test, so the first connection has to ask, and
    // further connections of the same install must not ask again.
    EXPECT_EQ(hostKeyQuestions, 1) << "the new host key was asked about before the password went";

    const auto online = waitForMonitor(monitoring, started.id, isOnlineWithMetrics);
    ASSERT_TRUE(online) << "the agent's heartbeats turn the monitor online with its metrics";
    EXPECT_FALSE(sampler.holds(plain.password)) << "the password stood in no argv";
    // Shows that the sampler really saw processes; without this, the checks that a secret was not
    // found could pass on an empty sample.
    EXPECT_GT(sampler.size(), 10);

    // Exactly one agent: its subshells are already folded into it by agentProcesses.
    const QStringList agents = agentProcesses();
    ASSERT_EQ(agents.size(), 1) << agents.join('\n').toStdString();
    EXPECT_TRUE(agents.first().startsWith(kPlainAccount + ' ')) << agents.first().toStdString();
    const QString envFile = "/home/" + kPlainAccount + "/.tarvex/monitor-agent.env";
    EXPECT_EQ(modeOf(envFile), 0600);
    QFile env(envFile);
    ASSERT_TRUE(env.open(QIODevice::ReadOnly));
    const QByteArray envText = env.readAll();
    // 21 is the length of the name with its equals sign; the rest up to the line end is the token.
    const QByteArray installToken = envText.mid(envText.indexOf("TARVEX_MONITOR_TOKEN=") + 21).split('\n').first();
    EXPECT_FALSE(installToken.isEmpty());
    EXPECT_FALSE(sampler.holds(QString::fromUtf8(installToken))) << "the install token stood in no argv";
    // A second sampler, started after the install, sees only what the running agent does. The
    // first covers the installation, where the token could slip into a command line in another
    // way.
    ArgvSampler beats;
    QThread::msleep(2500); // two beats, each a curl
    EXPECT_FALSE(beats.holds(QString::fromUtf8(installToken))) << "the running agent keeps its token off its argv";
    EXPECT_FALSE(QFile::exists("/usr/local/bin/tarvex-monitor-agent")) << "no sudo: nothing system-wide";
    const QList<MonitorHistoryPoint> history = runTask(monitoring.fetchHistory(started.id));
    ASSERT_FALSE(history.isEmpty());

    // The list names the removed layout, here the one in the home folder; the sudo owner's test
    // gets "system".
    EXPECT_EQ(runTask(monitoring.stopMonitor(started.id, ask), kLimitMs), QStringList{"user"});
    // The agent may need a moment to end after the stop command returns, so its end is polled for
    // up to ten seconds.
    EXPECT_TRUE(waitUntil([] { return agentProcesses().isEmpty(); }, 10000));
    EXPECT_FALSE(QFile::exists(envFile));
    EXPECT_FALSE(QFile::exists("/home/" + kPlainAccount + "/.tarvex/bin/tarvex-monitor-agent"));
    EXPECT_TRUE(monitoring.state().monitors.isEmpty());
}

TEST_F(MonitorAgentHostTest, TheSudoOwnerGetsTheSystemServiceAndAStoppedAgentGoesStaleThenOffline)
{
    const Host saved = saveHost(host.owner());
    MonitoringNotifier monitoring(api(), installer());
    ArgvSampler sampler;
    const HostKeyPrompter ask = trustingPrompter();
    const HostMonitor started = runTask(monitoring.startMonitor(saved, ask), kLimitMs);
    ASSERT_TRUE(waitForMonitor(monitoring, started.id, isOnlineWithMetrics));
    EXPECT_FALSE(sampler.holds(host.owner().password)) << "sudo's password went on standard input";

    const QStringList agents = agentProcesses();
    ASSERT_EQ(agents.size(), 1) << agents.join('\n').toStdString();
    EXPECT_TRUE(agents.first().startsWith("root /bin/sh /usr/local/bin/tarvex-monitor-agent run")) << agents.first().toStdString();
    const QFileInfo env("/etc/tarvex/monitor-agent.env");
    // The token file must belong to user id 0 and be closed to everyone else, as the next line
    // checks.
    EXPECT_EQ(env.ownerId(), 0u);
    EXPECT_EQ(modeOf(env.filePath()), 0600);
    EXPECT_TRUE(QFile::exists("/etc/systemd/system/tarvex-monitor-agent.service"));
    // The two layouts exclude each other: a system install leaves no copy in the owner's home
    // folder.
    EXPECT_FALSE(QFile::exists("/home/" + host.owner().name + "/.tarvex/bin/tarvex-monitor-agent"));

    // The agent dies; the cloud's sweep sees the beats stop.
    run("pkill", {"-KILL", "-f", "[t]arvex-monitor-agent run"});
    // SIGKILL cannot be caught, so the agent sends no farewell; the new status has to come from
    // the cloud noticing the silence.
    EXPECT_TRUE(waitForMonitor(monitoring, started.id, [](const HostMonitor &m) { return m.status == "stale"; }));
    EXPECT_TRUE(waitForMonitor(monitoring, started.id, [](const HostMonitor &m) { return m.status == "offline"; }));

    EXPECT_EQ(runTask(monitoring.stopMonitor(started.id, ask), kLimitMs), QStringList{"system"});
    for (const char *path : {"/etc/systemd/system/tarvex-monitor-agent.service", "/usr/local/bin/tarvex-monitor-agent",
                             "/etc/tarvex/monitor-agent.env"})
        EXPECT_FALSE(QFile::exists(path)) << path;
}

TEST_F(MonitorAgentHostTest, ATamperedAgentIsRefusedAndNothingRuns)
{
    // The replaced script would create a marker file if it ran. That makes a run visible even if
    // the process has long ended when the test looks.
    cloud.admin("/monitor-agent", QJsonObject{{"name", "agent.sh"}, {"content", "#!/bin/sh\ntouch /tmp/tarvex-tampered-ran\n"}});
    // A marker left by an earlier run would look like a run of the tampered script, so it is
    // removed first.
    QFile::remove("/tmp/tarvex-tampered-ran");
    const Host saved = saveHost(host.nopasswd());
    MonitoringNotifier monitoring(api(), installer());
    const HostKeyPrompter ask = trustingPrompter();
    try {
        runTask(monitoring.startMonitor(saved, ask), kLimitMs);
        // Reached only when startMonitor did not throw. The handler takes AppError; another
        // exception type fails the test through gtest.
        ADD_FAILURE() << "the install went on";
    } catch (const AppError &failure) {
        EXPECT_EQ(failure.failureKind(), FailureKind::MonitorInstallFailed);
        EXPECT_EQ(failure.message(), "The downloaded monitor agent does not match its checksum; nothing was run.");
    }
    EXPECT_FALSE(QFile::exists("/tmp/tarvex-tampered-ran"));
    // The marker shows that the script did not run, these lines that no agent was started or
    // installed, and the last two that neither the notifier nor the cloud still lists a monitor.
    EXPECT_TRUE(agentProcesses().isEmpty());
    EXPECT_FALSE(QFile::exists("/usr/local/bin/tarvex-monitor-agent"));
    EXPECT_TRUE(monitoring.state().monitors.isEmpty());
    EXPECT_TRUE(runTask(api().getList("/monitor/hosts")).isEmpty()) << "the failed start stopped the monitor";
}

TEST_F(MonitorAgentHostTest, AnUnacceptedHostKeySendsNothing)
{
    const Host saved = saveHost(host.owner());
    MonitoringNotifier monitoring(api(), installer());
    // Counts the question like trustingPrompter but answers no.
    const HostKeyPrompter refuse = [this](HostKeyPrompt) -> QCoro::Task<bool> {
        ++hostKeyQuestions;
        co_return false;
    };
    try {
        runTask(monitoring.startMonitor(saved, refuse), kLimitMs);
        ADD_FAILURE() << "the install went on";
    } catch (const AppError &failure) {
        EXPECT_EQ(failure.failureKind(), FailureKind::MonitorHostKeyNotAccepted);
    }
    // One refusal ends the attempt; the question must not come a second time.
    EXPECT_EQ(hostKeyQuestions, 1);
    // sshd logs "Accepted password" for each successful password login, so its absence shows that
    // the connection ended before a login.
    EXPECT_FALSE(host.sshdLog().contains("Accepted password")) << "no password reached the host";
    EXPECT_TRUE(knownHosts.getAll().isEmpty()) << "a refused key is not stored";
}

// Provisioning a managed account (limited sudo, resource limits, allowed IPs) on the
// private test host, connection included, against the same step scripts run by OpenSSH as
// one `ssh host CMD` per step, directly and through a relay that adds 25 ms each way
// (50 ms round trip). Both sides time alike, alternating, best of three; each run's
// account is removed before the next. Run as root through
// tests/support/host_fixture/with_host.sh.
#include "cloud/api_service.h"
#include "core/error_sink.h"
#include "core/shell_quote.h"
#include "features/host_accounts/host_access_rules.h"
#include "features/host_accounts/linux_account_scripts.h"
#include "features/host_accounts/remote_host_user_service.h"
#include "host_fixture.h"
#include "host_keys/known_hosts_service.h"
#include "memory_preference_store.h"
#include "ssh/ssh_client.h"
#include "tcp_proxy.h"
#include "test_loop.h"
#include "vault/sodium_crypto_provider.h"
#include "vault/sodium_crypto_service.h"
#include "vault/vault_notifier.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// One-way delay handed to the proxy, so a request and its answer cost 2 × 25 = 50 ms. The "50 ms
// round trip" label in main is plain text and has to change along with this value.
constexpr int kDelayMs = 25;
constexpr int kRounds = 3;

// The service requires an error sink. Reports are dropped here because ours() learns of a failure
// from the result's status and error.
struct Silent : ErrorSink {
    void report(const std::exception &, const QString &, const QString &, const QVariantMap &) override {}
};

// Blocks until the program ends, so a timer around the call covers the process start as well. No
// shell sits in between: callers that need `&&`, `;` or globbing start bash themselves. The
// explicit limit replaces QProcess's default of 30 s.
int runProcess(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(120000);
    return process.exitCode();
}

class Bench {
public:
    Bench()
    {
        SodiumCryptoService::initialiseLibrary();
        // request() dereferences the vault's key pair, so the vault has to be unlocked before the
        // first request is built.
        _vault.unlock(runTask(_crypto.get())->randomBoxKeyPair());
        // OpenSSH's client logs in with a key of its own as the NOPASSWD login.
        const QString key = _keys.filePath("client");
        runProcess("ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-f", key});
        const QString login = _host.nopasswd().name;
        // sshd by default ignores an authorized_keys file that others can write to or that belongs
        // to someone else, hence the explicit owner and modes. Any earlier authorized_keys of this
        // login is replaced.
        runProcess("bash", {"-c", QStringLiteral("install -d -m 700 -o %1 -g %1 /home/%1/.ssh && install -m 600 -o %1 -g %1 %2.pub "
                                                 "/home/%1/.ssh/authorized_keys")
                                      .arg(login, key)});
    }

    // Logs in once by password so that the host key passes through the same known-hosts service
    // the provisioning uses. The check is made per host and port, so main calls this for the
    // direct port and again for the proxy's, before anything is timed.
    void trust(int port)
    {
        SshClient client;
        SshConnectOptions options;
        options.host = "127.0.0.1";
        options.port = port;
        options.username = _host.nopasswd().name;
        options.password = _host.nopasswd().password;
        // Accepts whatever host key is presented, as nobody is there to answer the prompt.
        const HostKeyPrompter yes = [](HostKeyPrompt) -> QCoro::Task<bool> { co_return true; };
        runTask(client.connectToHost(options, knownHostsCheck(_knownHosts, "127.0.0.1", port, yes)), 60000);
        client.close();
    }

    // Both sides take their policy from here, so they set up the same sudo commands, limits and
    // allowed addresses. Only the account name and the port vary between runs.
    RemoteHostProvisionRequest request(const QString &user, int port)
    {
        // The password is sealed to the public key of the same vault that the service holds, so
        // the service can open it. The private key and passphrase are JSON nulls, which leaves the
        // password as the only credential.
        const EncryptedHostCredentials sealed = runTask(_crypto.get())->encryptHostCredentials(
            {{"password", _host.nopasswd().password}, {"privateKey", QJsonValue()}, {"passphrase", QJsonValue()}},
            _vault.state().keyPair->publicKeyBase64());
        RemoteHostProvisionRequest request;
        request.teamId = 1;
        request.memberId = 2;
        request.memberUserId = 3;
        request.memberPublicKey = _member.publicKeyBase64();
        request.hostJson = {{"id", 4}, {"hostname", "127.0.0.1"}, {"port", port}, {"username", _host.nopasswd().name},
                            {"encrypted_blob", sealed.encryptedBlob}, {"nonce", sealed.nonce},
                            {"encrypted_host_key", sealed.encryptedHostKey}};
        // Parsed from the JSON just filled in, so the two forms of the host in the request cannot
        // disagree.
        request.host = Host::fromJson(request.hostJson);
        request.remoteUsername = user;
        request.sudoLevel = sudo_level::kLimited;
        request.passwordlessSudo = true;
        request.limitedSudoCommands = {"/usr/bin/id -u", "/usr/bin/systemctl status ssh"};
        request.resourceLimits = {{"max_processes", 200}, {"memory_mb", 2048}};
        request.allowedIps = {"127.0.0.1", "10.0.0.0/8"};
        return request;
    }

    // Ours: one connection, each step one exec on it (and the existence check), then the
    // key login. Returns seconds and execs.
    std::pair<double, int> ours(const QString &user, int port)
    {
        QElapsedTimer timer;
        timer.start();
        // The request is built after the timer starts, so sealing the credentials counts towards
        // our time.
        const RemoteHostProvisionResult result = runTask(_service.provisionLinuxAccess(request(user, port), {}), 120000);
        const double seconds = timer.nsecsElapsed() / 1e9;
        if (result.status != host_access_status::kActive)
            throw std::runtime_error("provisioning failed: " + result.error.value_or(QString()).toStdString());
        // The one added is the existence check, which is not among the result's steps: 9 steps
        // would be reported as 10 execs.
        return {seconds, int(result.steps.size()) + 1};
    }

    // OpenSSH: the same scripts, one `ssh host 'sudo bash -c SCRIPT'` each, then the key login.
    std::pair<double, int> openssh(const QString &user, int port)
    {
        const RemoteHostProvisionRequest r = request(user, port);
        const QString marker = r.marker();
        const QString key = _keys.filePath("managed_" + user);
        // Made before the timer starts. The account name is part of the file name, since
        // ssh-keygen stops to ask before overwriting an existing key.
        runProcess("ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-f", key});
        QFile pub(key + ".pub");
        pub.open(QIODevice::ReadOnly);
        const QString line = host_access_rules::authorizedKeyLine(user, QString::fromUtf8(pub.readAll()).trimmed(), r.capabilities,
                                                                  r.allowedIps);
        const QString rule = host_access_rules::sudoRule(user, r.sudoLevel, r.limitedSudoCommands);
        // The order matters: the account must exist before its key, policy and limits are set, the
        // sudoers include directory is ensured before the rule is applied, and the two
        // verifications look at the finished state.
        const QStringList scripts{linux_account_scripts::createUser(user),
                                  linux_account_scripts::installKey(user, marker, line, false),
                                  linux_account_scripts::accountPolicy(user, r.capabilities),
                                  linux_account_scripts::resourceLimits(user, host_access_rules::resourceLimitsFile(user, r.resourceLimits)),
                                  linux_account_scripts::ensureSudoersIncludeDir(),
                                  linux_account_scripts::applySudoRule(user, rule),
                                  linux_account_scripts::applySudoersMainBlock(user, rule),
                                  linux_account_scripts::verifyRemotePolicy(user, marker, r.capabilities, r.allowedIps),
                                  linux_account_scripts::verifySudo(user, r.sudoLevel, r.limitedSudoCommands)};
        // BatchMode makes ssh fail instead of waiting for a password. With /dev/null as the
        // known-hosts file each connection meets the host key as new and accepts it, and the log
        // level hides the warning this would print.
        const QStringList common{"-p", QString::number(port), "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=no",
                                 "-o", "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR"};
        QElapsedTimer timer;
        timer.start();
        int trips = 0;
        for (const QString &script : scripts) {
            // The script passes through the remote login shell before bash sees it. Base64 keeps
            // its quotes and newlines from being interpreted there: "id" plus a newline travels as
            // aWQK. The login shell decodes it inside double quotes, so bash -c under sudo
            // receives the whole script as one argument.
            const QString command = QStringLiteral("sudo bash -c \"$(printf %s ") + shellQuote(QString::fromLatin1(script.toUtf8().toBase64()))
                                    + QStringLiteral(" | base64 -d)\"");
            QStringList arguments = common;
            arguments << "-i" << _keys.filePath("client") << (_host.nopasswd().name + "@127.0.0.1") << command;
            // ssh returns the remote command's exit status, or 255 when the connection itself
            // fails, so either kind of failure ends the bench.
            if (runProcess("ssh", arguments) != 0)
                throw std::runtime_error("an OpenSSH step failed");
            ++trips;
        }
        // Starts again from the common options so that the managed key, not the client key, is the
        // one named for this login.
        QStringList login = common;
        login << "-i" << key << (user + "@127.0.0.1") << "whoami";
        if (runProcess("ssh", login) != 0)
            throw std::runtime_error("the managed key login failed");
        return {timer.nsecsElapsed() / 1e9, trips + 1};
    }

    // Processes are killed first because userdel refuses an account that is still in use. The
    // semicolons let the later commands run even when pkill finds nothing to kill. Exit codes are
    // not checked.
    void remove(const QString &user)
    {
        runProcess("bash", {"-c", QStringLiteral("pkill -KILL -u %1; userdel -r %1; rm -f /etc/sudoers.d/99-tarvex-%1").arg(user)});
        // Deletes from the start marker through the end marker. The text must match what the
        // main-block script writes. The word after the name keeps bench_a1 from matching
        // bench_a10.
        runProcess("bash", {"-c", QStringLiteral("sed -i '/Tarvex managed sudo policy for %1 start/,/Tarvex managed sudo policy for %1 end/d' /etc/sudoers").arg(user)});
    }

private:
    TestHost _host;
    VaultNotifier _vault;
    SodiumCryptoProvider _crypto{PasswordHashLimits::interactive()};
    // Members are initialised in declaration order: this one needs _crypto above it, and _service
    // further down needs the vault, crypto, known hosts, API and error sink to exist already.
    VaultKeyPair _member = runTask(_crypto.get())->randomBoxKeyPair();
    MemoryPreferenceStore _preferences;
    KnownHostsService _knownHosts{_preferences};
    ApiService _api{QStringLiteral("http://127.0.0.1:9/api")};
    Silent _errors;
    RemoteHostUserService _service{{VaultAccess{_vault, _crypto}, _api, _knownHosts, _errors, {}, {}}};
    QTemporaryDir _keys;
};

} // namespace

int main(int argc, char **argv)
{
    // Has to exist before Bench, whose constructor already runs tasks and processes that rely on
    // Qt's event handling.
    QCoreApplication app(argc, argv);
    try {
        Bench bench;
        TcpProxy proxy(TestHost::kSshPort, kDelayMs);
        bench.trust(TestHost::kSshPort);
        bench.trust(proxy.port());
        // Starts above any real ratio and ends as the lower of the two networks' ratios: 3.0 and
        // 8.0 would give 3.00.
        double worst = 1e9;
        int round = 0;
        for (const auto &[network, port] : {std::pair{"loopback", TestHost::kSshPort}, std::pair{"50 ms round trip", proxy.port()}}) {
            double oursBest = 1e9;
            double theirsBest = 1e9;
            int oursTrips = 0;
            int theirsTrips = 0;
            for (int i = 0; i < kRounds; ++i) {
                // The counter runs on across both networks, 1 to 3 and then 4 to 6, so no account
                // name or key file is used twice.
                const QString a = QStringLiteral("bench_a%1").arg(++round);
                const QString b = QStringLiteral("bench_b%1").arg(round);
                // Alternating which goes first.
                std::pair<double, int> mine;
                std::pair<double, int> theirs;
                if (i % 2 == 0) {
                    mine = bench.ours(a, port);
                    theirs = bench.openssh(b, port);
                } else {
                    theirs = bench.openssh(b, port);
                    mine = bench.ours(a, port);
                }
                oursBest = qMin(oursBest, mine.first);
                oursTrips = mine.second;
                theirsBest = qMin(theirsBest, theirs.first);
                theirsTrips = theirs.second;
                // Both removals come after the two timed runs, so neither side's time includes
                // them.
                bench.remove(a);
                bench.remove(b);
            }
            // The last figure is their best time over ours: 6.0 s against 2.0 s prints x3.00, and
            // above 1 means ours was faster.
            std::printf("%-18s ours %6.2f s (%d execs on one connection)  ssh per step %6.2f s (%d connections)  x%.2f\n",
                        network, oursBest, oursTrips, theirsBest, theirsTrips, theirsBest / oursBest);
            std::fflush(stdout);
            worst = qMin(worst, theirsBest / oursBest);
        }
        std::printf("ratio %.2f\n", worst);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "host_account_provisioning: %s\n", error.what());
        return 1;
    }
    return 0;
}

// Restart to a command typed into a restored SSH tab, against a fresh `xterm -e ssh` to
// the same loopback sshd. Each side starts as a new process and is timed until the
// command it typed at the first prompt has run on the host (a file appears); the
// sides alternate which goes first. The app side also times closing its window, from
// the close to the end of the process.
//
//   restore_to_command [rounds] [tabs]    (default 5 rounds, 1 tab; runs as root: the
//                                          SSH tests' sshd; starts Xvfb without DISPLAY)
//
// The app's account, vault (remembered key), host, trusted host key and workspace tabs
// are made once against the local cloud; every round starts this executable again in its
// restart mode on those stores, as the app starts: the root window on the app's
// container. The workspace view is chosen at start, where a person would click.
#include "app/app_container.h"
#include "app/root_window.h"
#include "cloud/api_service.h"
#include "cloud_process.h"
#include "features/account/vault_remembered_key.h"
#include "features/terminal/tabs_notifier.h"
#include "features/terminal/terminal_widget.h"
#include "features/workspaces/workspaces_notifier.h"
#include "host_keys/known_hosts_service.h"
#include "inventory/account_lists.h"
#include "inventory/hosts_notifier.h"
#include "key_input.h"
#include "memory_secure_store.h"
#include "session/auth_notifier.h"
#include "session/local_authentication.h"
#include "settings/navigation.h"
#include "sshd_server.h"
#include "storage/settings_file_preference_store.h"
#include "storage/storage_service.h"
#include "test_loop.h"
#include "vault/sodium_crypto_provider.h"
#include "vault/sodium_crypto_service.h"
#include "vault/vault_notifier.h"

#include <QApplication>
#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <sys/stat.h>

namespace {

const QString kRestartMode = QStringLiteral("--restart");
const QString kEmail = QStringLiteral("restore@example.com");
const QString kPassword = QStringLiteral("restore-bench-secret");
constexpr int kLimitMs = 60000;

bool exists(const QString &path)
{
    struct stat info;
    return ::stat(path.toLocal8Bit().constData(), &info) == 0;
}

// Polls every millisecond until the condition holds; false after the limit.
template <typename Condition>
bool pollUntil(Condition condition, int limitMs = kLimitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > limitMs)
            return false;
        QThread::usleep(1000);
    }
    return true;
}

QString command(const QString &marker) { return QStringLiteral("touch ") + marker; }

// ---- the app side, in its own process ----------------------------------------------

// The prompt is the last line the shell wrote ("user@host:~$ ").
bool showsPrompt(TerminalWidget *terminal)
{
    QStringList lines = terminal->visibleLines();
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    return !lines.isEmpty() && lines.last().trimmed().endsWith(QLatin1Char('$'));
}

int restart(int argc, char **argv)
{
    QElapsedTimer closing;
    {
        QApplication app(argc, argv);
        const QStringList args = QApplication::arguments();
        const QString apiUrl = args.at(2), stateDir = args.at(3), marker = args.at(4);
        AppDependencies dependencies;
        dependencies.apiUrl = apiUrl;
        dependencies.preferences = std::make_unique<SettingsFilePreferenceStore>(stateDir + QStringLiteral("/preferences.ini"));
        auto secrets = std::make_unique<MemorySecureStore>();
        QFile saved(stateDir + QStringLiteral("/secrets"));
        if (!saved.open(QIODevice::ReadOnly))
            return 2;
        QDataStream in(&saved);
        in >> secrets->values;
        dependencies.secureStore = std::move(secrets);
        dependencies.localAuthentication = std::make_unique<UnavailableLocalAuthentication>();
        AppContainer container(std::move(dependencies));
        container.sidebarViewProvider().set(views::kWorkspaces);
        RootWindow window(container, args);
        window.show();

        bool typed = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &window, [&] {
            if (!typed) {
                for (TerminalWidget *terminal : window.findChildren<TerminalWidget *>())
                    if (showsPrompt(terminal)) {
                        terminal->setFocus();
                        for (const QChar c : command(marker))
                            pressKey(terminal, Qt::Key_unknown, QString(c));
                        pressKey(terminal, Qt::Key_Return, QStringLiteral("\r"));
                        typed = true;
                        break;
                    }
            } else if (exists(marker)) {
                poll.stop();
                closing.start();
                window.close();
            }
        });
        poll.start(1);
        app.exec();
    }
    std::printf("%lld\n", static_cast<long long>(closing.elapsed()));
    return 0;
}

// ---- the bench ------------------------------------------------------------------------

struct Setup {
    QTemporaryDir state;
    QString apiUrl;
};

// One installation that signed up, made its vault (remembered on this device), saved
// the sshd's host with the key OpenSSH's side uses sealed, trusted its key and opened `tabs` SSH tabs
// in a workspace; its stores are written where the restarts read them.
void install(Setup &setup, CloudProcess &cloud, SshdServer &sshd, int tabs)
{
    const QString preferencesPath = setup.state.filePath(QStringLiteral("preferences.ini"));
    AppDependencies dependencies;
    dependencies.apiUrl = cloud.apiUrl();
    dependencies.preferences = std::make_unique<SettingsFilePreferenceStore>(preferencesPath);
    auto secureStore = std::make_unique<MemorySecureStore>();
    MemorySecureStore *secrets = secureStore.get();
    dependencies.secureStore = std::move(secureStore);
    dependencies.passwordHashLimits = PasswordHashLimits::interactive();
    AppContainer container(std::move(dependencies));

    AuthNotifier &auth = container.authProvider();
    runTask(auth.requestRegistrationCode("Restore", kEmail, kPassword));
    runTask(auth.registerAccount("Restore", kEmail, kPassword, cloud.waitForMailedCode(kEmail, QStringLiteral("registration code"))));
    SodiumCryptoService *crypto = runTask(container.sodiumCryptoProvider().get());
    CreatedVault vault = runTask(crypto->createVault(kPassword));
    runTask(container.apiServiceProvider().put(QStringLiteral("/auth/vault"), vault.payload.toJson()));
    container.vaultProvider().unlock(std::move(vault.keyPair));
    if (!runTask(VaultRememberedKey::rememberAfterUnlock(container.storageServiceProvider(),
                                                         container.vaultProvider().state().keyPair, true, false)))
        throw std::runtime_error("the vault key was not remembered");
    runTask(auth.checkAuth());

    const QString publicKey = container.vaultProvider().state().keyPair->publicKeyBase64();
    const EncryptedHostCredentials sealed =
        crypto->encryptHostCredentials(QJsonObject{{QStringLiteral("privateKey"), sshd.readFile(QStringLiteral("client_rsa_pem"))}},
                                       publicKey);
    HostsNotifier &hosts = container.accountListsProvider().hosts();
    runTask(hosts.create({{"label", "bench-box"}, {"hostname", "127.0.0.1"}, {"port", sshd.port()},
                          {"username", SshdServer::kUser}, {"auth_type", "key"},
                          {"encrypted_blob", sealed.encryptedBlob}, {"nonce", sealed.nonce},
                          {"encrypted_host_key", sealed.encryptedHostKey}}));
    const QString pub = QStringLiteral("host_ed25519.pub");
    container.knownHostsServiceProvider().add({QStringLiteral("127.0.0.1"), sshd.port(), QStringLiteral("ssh-ed25519"),
                                               sshd.fingerprint(pub, QStringLiteral("md5")), KnownHostsService::timestampNow(),
                                               sshd.fingerprint(pub, QStringLiteral("sha256"))});
    WorkspacesNotifier &workspaces = container.workspacesProvider();
    runTask(workspaces.create(QStringLiteral("Bench")));
    const qint64 workspace = workspaces.state().workspaces.first().id;
    TabsNotifier &tabsNotifier = container.tabsProvider();
    for (int i = 0; i < tabs; ++i)
        runTask(tabsNotifier.connectHost(hosts.state().first(), workspace));
    if (!waitUntil([&] {
            return std::all_of(tabsNotifier.state().tabs.begin(), tabsNotifier.state().tabs.end(),
                               [](const TerminalTab &tab) { return tab.sessionId.has_value(); });
        }))
        throw std::runtime_error("the tabs got no cloud session");
    tabsNotifier.clear();
    processEvents();

    QFile file(setup.state.filePath(QStringLiteral("secrets")));
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the secrets");
    QDataStream out(&file);
    out << secrets->values;
    setup.apiUrl = cloud.apiUrl();
}

struct Times {
    qint64 commandMs = -1;
    qint64 closeMs = -1;
};

Times runApp(const Setup &setup, const QString &marker)
{
    QProcess app;
    app.setProgram(QCoreApplication::applicationFilePath());
    app.setArguments({kRestartMode, setup.apiUrl, setup.state.path(), marker});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    app.setProcessEnvironment(environment);
    app.setStandardErrorFile(qEnvironmentVariable("RESTORE_BENCH_LOG", QProcess::nullDevice()), QIODevice::Append);
    QElapsedTimer clock;
    clock.start();
    app.start();
    Times times;
    if (pollUntil([&] { return exists(marker); }))
        times.commandMs = clock.elapsed();
    if (!app.waitForFinished(kLimitMs)) {
        std::fprintf(stderr, "the app did not end\n");
        app.kill();
        app.waitForFinished();
    }
    times.closeMs = QString::fromLatin1(app.readAllStandardOutput()).trimmed().toLongLong();
    return times;
}

// OpenSSH's client in a new xterm; the keys go in through XTEST once the prompt shows in
// xterm's log.
qint64 runXterm(SshdServer &sshd, const QString &folder, const QString &marker)
{
    const QString log = folder + QStringLiteral("/xterm.log");
    QFile::remove(log);
    const QString ssh = QStringLiteral("ssh -F /dev/null -i %1 -o UserKnownHostsFile=%2 -o StrictHostKeyChecking=yes -p %3 %4@127.0.0.1")
                            .arg(folder + QStringLiteral("/id"), folder + QStringLiteral("/known_hosts"))
                            .arg(sshd.port())
                            .arg(SshdServer::kUser);
    QProcess xterm;
    xterm.setProgram(QStringLiteral("xterm"));
    xterm.setArguments({QStringLiteral("-l"), QStringLiteral("-lf"), log, QStringLiteral("-e"), QStringLiteral("sh"),
                        QStringLiteral("-c"), ssh});
    QElapsedTimer clock;
    clock.start();
    xterm.start();
    const bool prompt = pollUntil([&] {
        QFile file(log);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        return file.readAll().trimmed().endsWith('$');
    });
    qint64 elapsed = -1;
    if (prompt) {
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--pid"),
                                                      QString::number(xterm.processId()), QStringLiteral("."), QStringLiteral("windowfocus"),
                                                      QStringLiteral("--sync"), QStringLiteral("type"), command(marker) + QLatin1Char('\n')});
        if (pollUntil([&] { return exists(marker); }))
            elapsed = clock.elapsed();
    }
    xterm.terminate();
    if (!xterm.waitForFinished(5000))
        xterm.kill();
    return elapsed;
}

qint64 median(QList<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? -1 : values.at(values.size() / 2);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 5 && QString::fromLocal8Bit(argv[1]) == kRestartMode)
        return restart(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int tabs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;

    std::unique_ptr<QProcess> xvfb;
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        xvfb = std::make_unique<QProcess>();
        xvfb->start(QStringLiteral("Xvfb"), {QStringLiteral(":93"), QStringLiteral("-screen"), QStringLiteral("0"),
                                             QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        qputenv("DISPLAY", ":93");
        QThread::msleep(500);
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SshdServer sshd;
    CloudProcess cloud;
    cloud.start();
    Setup setup;
    install(setup, cloud, sshd, tabs);

    // OpenSSH's side: a key without a passphrase and the host key already known.
    QTemporaryDir xtermDir;
    QFile::copy(sshd.path(QStringLiteral("client_rsa_pem")), xtermDir.filePath(QStringLiteral("id")));
    QFile::setPermissions(xtermDir.filePath(QStringLiteral("id")), QFile::ReadOwner | QFile::WriteOwner);
    QFile knownHosts(xtermDir.filePath(QStringLiteral("known_hosts")));
    knownHosts.open(QIODevice::WriteOnly);
    knownHosts.write(QStringLiteral("[127.0.0.1]:%1 ").arg(sshd.port()).toUtf8() + sshd.readFile(QStringLiteral("host_ed25519.pub")).toUtf8());
    knownHosts.close();

    // The marker is made by the sshd's user: a folder it may write in.
    QTemporaryDir markers(QStringLiteral("/tmp/restore-bench-XXXXXX"));
    QFile::setPermissions(markers.path(), QFileDevice::Permissions(0x7777));
    ::chmod(markers.path().toLocal8Bit().constData(), 01777);

    QList<qint64> appMs, xtermMs, closeMs;
    std::printf("restart to a command typed at the first prompt, %d SSH tab(s), ms\n", tabs);
    std::printf("%-6s %10s %10s %10s\n", "round", "app", "xterm+ssh", "app close");
    for (int round = 0; round < rounds; ++round) {
        const QString appMarker = markers.filePath(QStringLiteral("app-%1").arg(round));
        const QString xtermMarker = markers.filePath(QStringLiteral("xterm-%1").arg(round));
        Times times;
        qint64 xterm = -1;
        if (round % 2 == 0) {
            times = runApp(setup, appMarker);
            xterm = runXterm(sshd, xtermDir.path(), xtermMarker);
        } else {
            xterm = runXterm(sshd, xtermDir.path(), xtermMarker);
            times = runApp(setup, appMarker);
        }
        std::printf("%-6d %10lld %10lld %10lld\n", round + 1, static_cast<long long>(times.commandMs),
                    static_cast<long long>(xterm), static_cast<long long>(times.closeMs));
        std::fflush(stdout);
        appMs << times.commandMs;
        xtermMs << xterm;
        closeMs << times.closeMs;
    }
    const qint64 a = median(appMs), x = median(xtermMs);
    std::printf("median %10lld %10lld %10lld   app / xterm+ssh = %.2f\n", static_cast<long long>(a),
                static_cast<long long>(x), static_cast<long long>(median(closeMs)), x > 0 ? double(a) / double(x) : 0.0);
    if (xvfb) {
        xvfb->terminate();
        xvfb->waitForFinished(3000);
    }
    return 0;
}

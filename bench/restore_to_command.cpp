// Restart to a command typed into a restored SSH tab, against a fresh `xterm -e ssh` to
// the same loopback sshd. Both sides are the programs a user starts: the app's own
// executable with its keyring (a session bus of the bench's own) and configuration
// folder, xterm with OpenSSH's client. Each is timed from its start until the command
// typed at the first prompt has run on the host (a file appears). The sshd marks the
// first prompt of either side (PROMPT_COMMAND); the same keys then go in through XTEST
// without delay on both sides, into the window and whatever holds its keyboard focus (the
// restored tab must be in front with the focus, as xterm's terminal is). The sides
// alternate which goes first. The app's steps (sessions listed, tabs placed, connect,
// login, shell, first output) are printed for its slowest round.
//
//   restore_to_command [rounds] [tabs]    (default 11 rounds, 1 tab; runs as root: the
//                                          SSH tests' sshd; starts Xvfb without DISPLAY;
//                                          RESTORE_TO_COMMAND_SHOTS=<folder> keeps a
//                                          screenshot of each app round)
#include "alternating_rounds.h"
#include "cloud_process.h"
#include "features/terminal/tabs_notifier.h"
#include "features/workspaces/workspaces_notifier.h"
#include "host_keys/known_hosts_service.h"
#include "inventory/account_lists.h"
#include "inventory/hosts_notifier.h"
#include "signed_in_installation.h"
#include "sshd_server.h"
#include "test_loop.h"
#include "vault/sodium_crypto_provider.h"
#include "vault/sodium_crypto_service.h"
#include "vault/vault_notifier.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <sys/stat.h>

namespace {

using namespace signed_in_installation;

bool exists(const QString &path)
{
    struct stat info;
    return ::stat(path.toLocal8Bit().constData(), &info) == 0;
}

// The previous side's shell prints one more prompt after the typed command ran, maybe
// after that side was ended: it is let settle before the file is removed.
void clearPrompt(const QString &prompt)
{
    QThread::msleep(300);
    QFile::remove(prompt);
}

int xdotool(const QStringList &arguments) { return QProcess::execute(QStringLiteral("xdotool"), arguments); }

// The window of a process, once it is shown ("" after the limit).
QString windowOf(qint64 pid, const QString &name)
{
    QString window;
    pollUntil([&] {
        QProcess search;
        search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                                 QString::number(pid), QStringLiteral("--name"), name});
        search.waitForFinished(5000);
        window = QString::fromLatin1(search.readAllStandardOutput()).split(QLatin1Char('\n')).value(0).trimmed();
        return !window.isEmpty();
    });
    return window;
}

// The same keys on both sides: the command and Enter, through XTEST, without delay.
void typeInto(const QString &window, const QString &marker)
{
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("0"), QStringLiteral("touch ") + marker + QLatin1Char('\n')});
}

// One installation that signed up, made its vault (remembered on this device), saved
// the sshd's host with the key OpenSSH's side uses sealed, trusted its key and opened `tabs` SSH tabs
// in a workspace; its stores are where the app keeps them (the configuration folder of
// XDG_CONFIG_HOME, the session bus's keyring), so the app started again finds them.
void install(CloudProcess &cloud, SshdServer &sshd, int port, int tabs)
{
    AppContainer container(dependencies(cloud.apiUrl()));
    signUpWithRememberedVault(container, cloud);
    SodiumCryptoService *crypto = runTask(container.sodiumCryptoProvider().get());

    const QString publicKey = container.vaultProvider().state().keyPair->publicKeyBase64();
    const EncryptedHostCredentials sealed =
        crypto->encryptHostCredentials(QJsonObject{{QStringLiteral("privateKey"), sshd.readFile(QStringLiteral("client_rsa_pem"))}},
                                       publicKey);
    HostsNotifier &hosts = container.accountListsProvider().hosts();
    runTask(hosts.create({{"label", "bench-box"}, {"hostname", "127.0.0.1"}, {"port", port},
                          {"username", SshdServer::kUser}, {"auth_type", "key"},
                          {"encrypted_blob", sealed.encryptedBlob}, {"nonce", sealed.nonce},
                          {"encrypted_host_key", sealed.encryptedHostKey}}));
    const QString pub = QStringLiteral("host_ed25519.pub");
    container.knownHostsServiceProvider().add({QStringLiteral("127.0.0.1"), port, QStringLiteral("ssh-ed25519"),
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
}

struct Round {
    qint64 ms = -1;
    QString trace;
};

// The app as a user starts it, on the stores install() left; the prompt file is made by
// the host's shell at its first prompt.
Round runApp(const QString &apiUrl, const QString &prompt, const QString &marker, const QString &log)
{
    clearPrompt(prompt);
    QFile::remove(log);
    QProcess app;
    app.setProgram(QStringLiteral(TARVEX_APP_BIN_PATH));
    app.setProcessEnvironment(appEnvironment(apiUrl, QStringLiteral("tarvex.startup.trace.debug=true;tarvex.terminal.trace.debug=true")));
    app.setStandardErrorFile(log);
    QElapsedTimer clock;
    clock.start();
    app.start();
    Round round;
    QStringList steps;
    const auto step = [&](const char *what) { steps << QStringLiteral("%1 ms: %2").arg(clock.elapsed()).arg(QLatin1String(what)); };
    const QString window = windowOf(app.processId(), QStringLiteral("^Tarvex$"));
    step("window shown");
    if (!window.isEmpty() && pollUntil([&] { return exists(prompt); })) {
        step("first prompt on the host");
        typeInto(window, marker);
        step("typed");
        if (pollUntil([&] { return exists(marker); })) {
            round.ms = clock.elapsed();
            step("command ran");
            // RESTORE_TO_COMMAND_SHOTS=<folder>: the screen as the command ran, for a person to look at.
            const QString shots = qEnvironmentVariable("RESTORE_TO_COMMAND_SHOTS");
            if (!shots.isEmpty())
                QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                                             shots + QStringLiteral("/app-%1.png").arg(clock.elapsed())});
        }
    }
    app.kill();
    app.waitForFinished(5000);
    QFile file(log);
    if (file.open(QIODevice::ReadOnly))
        round.trace = QString::fromUtf8(file.readAll());
    round.trace += QStringLiteral("the bench: ") + steps.join(QStringLiteral(", ")) + QLatin1Char('\n');
    return round;
}

// OpenSSH's client in a new xterm, typed into at the same first prompt.
qint64 runXterm(int port, const QString &folder, const QString &prompt, const QString &marker)
{
    clearPrompt(prompt);
    const QString ssh = QStringLiteral("ssh -F /dev/null -i %1 -o UserKnownHostsFile=%2 -o StrictHostKeyChecking=yes -p %3 %4@127.0.0.1")
                            .arg(folder + QStringLiteral("/id"), folder + QStringLiteral("/known_hosts"))
                            .arg(port)
                            .arg(SshdServer::kUser);
    QProcess xterm;
    xterm.setProgram(QStringLiteral("xterm"));
    xterm.setArguments({QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"), ssh});
    QElapsedTimer clock;
    clock.start();
    xterm.start();
    qint64 elapsed = -1;
    const QString window = windowOf(xterm.processId(), QStringLiteral("."));
    if (!window.isEmpty() && pollUntil([&] { return exists(prompt); })) {
        typeInto(window, marker);
        if (pollUntil([&] { return exists(marker); }))
            elapsed = clock.elapsed();
    }
    xterm.terminate();
    if (!xterm.waitForFinished(5000))
        xterm.kill();
    return elapsed;
}

} // namespace

int main(int argc, char **argv)
{
    // The app's keyring: a session bus and an unlocked keyring of the bench's own.
    reexecUnderKeyring(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
    const int tabs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;

    // The configuration folder both the set-up and the app read.
    QTemporaryDir home;
    const auto xvfb = setUpStoresAndDisplay(home.path(), QStringLiteral(":93"));
    QApplication app(argc, argv);
    SshdServer sshd;
    // Markers made by the sshd's user: a folder it may write in.
    QTemporaryDir markers(QStringLiteral("/tmp/restore-bench-XXXXXX"));
    ::chmod(markers.path().toLocal8Bit().constData(), 01777);
    const QString prompt = markers.filePath(QStringLiteral("prompt"));
    const int port = sshd.startVariant({QStringLiteral("SetEnv \"PROMPT_COMMAND=touch %1\"").arg(prompt)});
    CloudProcess cloud;
    cloud.start();
    install(cloud, sshd, port, tabs);

    // OpenSSH's side: a key without a passphrase and the host key already known.
    QTemporaryDir xtermDir;
    QFile::copy(sshd.path(QStringLiteral("client_rsa_pem")), xtermDir.filePath(QStringLiteral("id")));
    QFile::setPermissions(xtermDir.filePath(QStringLiteral("id")), QFile::ReadOwner | QFile::WriteOwner);
    QFile knownHosts(xtermDir.filePath(QStringLiteral("known_hosts")));
    knownHosts.open(QIODevice::WriteOnly);
    knownHosts.write(QStringLiteral("[127.0.0.1]:%1 ").arg(port).toUtf8() + sshd.readFile(QStringLiteral("host_ed25519.pub")).toUtf8());
    knownHosts.close();

    Round slowest;
    std::printf("restart to a command typed at the first prompt, %d SSH tab(s), ms\n", tabs);
    alternating_rounds::run(rounds, "app", "xterm+ssh", [&](int side, int round) -> qint64 {
        if (side == 1)
            return runXterm(port, xtermDir.path(), prompt, markers.filePath(QStringLiteral("xterm-%1").arg(round)));
        const Round ours = runApp(cloud.apiUrl(), prompt, markers.filePath(QStringLiteral("app-%1").arg(round)),
                                  home.filePath(QStringLiteral("app-%1.log").arg(round)));
        if (ours.ms < 0 || ours.ms > slowest.ms)
            slowest = ours.ms < 0 ? Round{std::numeric_limits<qint64>::max(), ours.trace} : ours;
        return ours.ms;
    });
    std::printf("the app's steps in its slowest round (ms since its start):\n%s", qPrintable(slowest.trace));
    return 0;
}

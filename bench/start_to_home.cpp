// Start-up of the app's own executable against xterm's, both started the same way on
// the same X server: from the process start to its first window mapped (both sides),
// and to the signed-in home screen's first paint (the app; its trace line at that
// paint is the marker). The app starts on an installation that signed in and
// remembered its vault key in the bench's own keyring, with hosts and a workspace in
// its lists. The sides alternate which goes first. The app's trace of its slowest
// round is printed.
//
//   start_to_home [rounds]    (default 11; starts Xvfb without DISPLAY; a profiler
//                              in START_TO_HOME_WRAPPER runs the app)
#include "cloud_process.h"
#include "features/workspaces/workspaces_notifier.h"
#include "inventory/account_lists.h"
#include "inventory/hosts_notifier.h"
#include "signed_in_installation.h"
#include "test_loop.h"
#include "vault/sodium_crypto_provider.h"
#include "vault/sodium_crypto_service.h"
#include "vault/vault_notifier.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <algorithm>
#include <cstdio>
#include <poll.h>

namespace {

using namespace signed_in_installation;

constexpr int kHosts = 40;

// The account with its lists, remembered on this device, as a person left it.
void install(CloudProcess &cloud)
{
    AppContainer container(dependencies(cloud.apiUrl()));
    signUpWithRememberedVault(container, cloud);
    SodiumCryptoService *crypto = runTask(container.sodiumCryptoProvider().get());
    const QString publicKey = container.vaultProvider().state().keyPair->publicKeyBase64();
    HostsNotifier &hosts = container.accountListsProvider().hosts();
    for (int i = 0; i < kHosts; ++i) {
        const EncryptedHostCredentials sealed =
            crypto->encryptHostCredentials(QJsonObject{{QStringLiteral("password"), QStringLiteral("secret-%1").arg(i)}}, publicKey);
        runTask(hosts.create({{"label", QStringLiteral("box-%1").arg(i)}, {"hostname", QStringLiteral("10.0.0.%1").arg(i + 1)},
                              {"port", 22}, {"username", "admin"}, {"auth_type", "password"},
                              {"encrypted_blob", sealed.encryptedBlob}, {"nonce", sealed.nonce},
                              {"encrypted_host_key", sealed.encryptedHostKey}}));
    }
    runTask(container.workspacesProvider().create(QStringLiteral("Bench")));
}

// The X server's top-level windows as they are mapped (no window manager: they are the
// root's children).
class MapWatch {
public:
    MapWatch() : _display(XOpenDisplay(nullptr))
    {
        if (!_display)
            throw std::runtime_error("no X display");
        XSelectInput(_display, DefaultRootWindow(_display), SubstructureNotifyMask);
        XSync(_display, False);
    }
    ~MapWatch() { XCloseDisplay(_display); }

    void drain()
    {
        XSync(_display, False);
        while (XPending(_display)) {
            XEvent event;
            XNextEvent(_display, &event);
        }
    }

    // Waits for a window of `pid` (or one without a pid; any with a negative `pid`) to be
    // mapped; false after the limit.
    bool waitForMap(qint64 pid, const QElapsedTimer &clock, int limitMs = kLimitMs)
    {
        while (clock.elapsed() < limitMs) {
            while (XPending(_display)) {
                XEvent event;
                XNextEvent(_display, &event);
                if (event.type == MapNotify && !event.xmap.override_redirect && ownedBy(event.xmap.window, pid))
                    return true;
            }
            pollfd descriptor{ConnectionNumber(_display), POLLIN, 0};
            ::poll(&descriptor, 1, 5);
        }
        return false;
    }

private:
    bool ownedBy(Window window, qint64 pid)
    {
        const Atom property = XInternAtom(_display, "_NET_WM_PID", False);
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        const bool read = XGetWindowProperty(_display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data)
                == Success
            && data && count == 1;
        const bool owned = pid < 0 || !read || qint64(*reinterpret_cast<unsigned long *>(data)) == pid;
        if (data)
            XFree(data);
        return owned;
    }

    Display *_display;
};

struct Round {
    qint64 windowMs = -1;
    qint64 homeMs = -1;
    QString trace;
};

bool logSays(const QString &log, const char *line)
{
    QFile file(log);
    return file.open(QIODevice::ReadOnly) && file.readAll().contains(line);
}

Round runApp(MapWatch &watch, const QString &apiUrl, const QString &log)
{
    QFile::remove(log);
    watch.drain();
    QProcess app;
    // START_TO_HOME_WRAPPER="perf record -g -o app.perf" profiles the app's rounds.
    const QStringList wrapper = qEnvironmentVariable("START_TO_HOME_WRAPPER").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QStringList command = wrapper + QStringList{QStringLiteral(TARVEX_APP_BIN_PATH)};
    app.setProgram(command.takeFirst());
    app.setArguments(command);
    app.setProcessEnvironment(appEnvironment(apiUrl, QStringLiteral("tarvex.startup.trace.debug=true")));
    app.setStandardErrorFile(log);
    Round round;
    QElapsedTimer clock;
    clock.start();
    app.start();
    if (watch.waitForMap(wrapper.isEmpty() ? app.processId() : -1, clock))
        round.windowMs = clock.elapsed();
    if (pollUntil([&] { return logSays(log, "home screen painted"); }))
        round.homeMs = clock.elapsed();
    // A profiler gets the time to write its record.
    if (!wrapper.isEmpty())
        app.terminate();
    if (wrapper.isEmpty() || !app.waitForFinished(20000))
        app.kill();
    app.waitForFinished(5000);
    QFile file(log);
    if (file.open(QIODevice::ReadOnly))
        round.trace = QString::fromUtf8(file.readAll());
    return round;
}

qint64 runXterm(MapWatch &watch)
{
    watch.drain();
    QProcess xterm;
    xterm.setProgram(QStringLiteral("xterm"));
    QElapsedTimer clock;
    clock.start();
    xterm.start();
    const qint64 elapsed = watch.waitForMap(xterm.processId(), clock) ? clock.elapsed() : -1;
    xterm.terminate();
    if (!xterm.waitForFinished(5000))
        xterm.kill();
    return elapsed;
}

// "median (min–max)"
QString summary(const QList<qint64> &values)
{
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    return QStringLiteral("%1 (%2-%3)").arg(median(values)).arg(*low).arg(*high);
}

} // namespace

int main(int argc, char **argv)
{
    reexecUnderKeyring(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
    QTemporaryDir home;
    const auto xvfb = setUpStoresAndDisplay(home.path(), QStringLiteral(":154"));
    QApplication qapp(argc, argv);
    CloudProcess cloud;
    cloud.start();
    install(cloud);
    MapWatch watch;

    QList<qint64> appWindow, appHome, xtermWindow;
    Round slowest;
    std::printf("process start to the first window mapped, and to the signed-in home screen painted, ms\n");
    std::printf("%-6s %12s %12s %12s\n", "round", "app window", "app home", "xterm window");
    for (int round = 0; round < rounds; ++round) {
        const QString log = home.filePath(QStringLiteral("app-%1.log").arg(round));
        Round ours;
        qint64 xterm = -1;
        if (round % 2 == 0) {
            ours = runApp(watch, cloud.apiUrl(), log);
            xterm = runXterm(watch);
        } else {
            xterm = runXterm(watch);
            ours = runApp(watch, cloud.apiUrl(), log);
        }
        std::printf("%-6d %12lld %12lld %12lld\n", round + 1, static_cast<long long>(ours.windowMs),
                    static_cast<long long>(ours.homeMs), static_cast<long long>(xterm));
        std::fflush(stdout);
        appWindow << ours.windowMs;
        appHome << ours.homeMs;
        xtermWindow << xterm;
        if (ours.homeMs < 0 || ours.homeMs > slowest.homeMs)
            slowest = ours.homeMs < 0 ? Round{0, std::numeric_limits<qint64>::max(), ours.trace} : ours;
    }
    const qint64 a = median(appWindow), x = median(xtermWindow);
    std::printf("median (min-max): app window %s, app home painted %s, xterm window %s\n", qPrintable(summary(appWindow)),
                qPrintable(summary(appHome)), qPrintable(summary(xtermWindow)));
    std::printf("first window: app / xterm = %.2f\n", x > 0 ? double(a) / double(x) : 0.0);
    std::printf("the app's trace in its slowest round (ms since its start):\n%s", qPrintable(slowest.trace));
    return 0;
}

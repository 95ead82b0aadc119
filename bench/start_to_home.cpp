// Start-up of the app's own executable against xterm's, both started the same way on
// the same X server: from the process start to its first window mapped (both sides),
// and to the signed-in home screen's first paint (the app; its trace line at that
// paint is the marker). The app starts on an installation that signed in and
// remembered its vault key in the bench's own keyring, with hosts and a workspace in
// its lists. The least Qt Widgets program with a window is timed alike: the floor
// under the app's first window on this machine. The sides run in a new order each round.
// The app's trace of its slowest round is printed.
//
//   start_to_home [rounds] [earlier-app]    (default 11; starts Xvfb without DISPLAY;
//                                            an earlier build of the app, when named,
//                                            is timed alike beside this one; a profiler
//                                            in START_TO_HOME_WRAPPER runs the app)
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
#include <QHash>
#include <QTemporaryDir>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <algorithm>
#include <cstdio>
#include <poll.h>
#include <random>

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

Round runApp(MapWatch &watch, const QString &binary, const QString &apiUrl, const QString &log)
{
    QFile::remove(log);
    watch.drain();
    QProcess app;
    // START_TO_HOME_WRAPPER="perf record -g -o app.perf" profiles the app's rounds.
    const QStringList wrapper = qEnvironmentVariable("START_TO_HOME_WRAPPER").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QStringList command = wrapper + QStringList{binary};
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

// A program whose first window is all that is timed (xterm, the bare Qt window on xcb as
// the app).
qint64 runWindow(MapWatch &watch, const QString &program, const QProcessEnvironment &environment)
{
    watch.drain();
    QProcess process;
    process.setProgram(program);
    process.setProcessEnvironment(environment);
    QElapsedTimer clock;
    clock.start();
    process.start();
    const qint64 elapsed = watch.waitForMap(process.processId(), clock) ? clock.elapsed() : -1;
    process.terminate();
    if (!process.waitForFinished(5000))
        process.kill();
    return elapsed;
}

// Each trace step's time (ms since the first trace line), in the order the steps came.
void addSteps(const QString &trace, QList<QString> &order, QHash<QString, QList<qint64>> &steps)
{
    for (const QString &line : trace.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString trimmed = line.trimmed();
        const qsizetype space = trimmed.indexOf(QLatin1Char(' '));
        bool number = false;
        const double seconds = trimmed.left(space).toDouble(&number);
        if (space < 0 || !number)
            continue;
        const QString step = trimmed.mid(space + 1);
        if (!steps.contains(step))
            order << step;
        steps[step] << qint64(seconds * 1000.0 + 0.5);
    }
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
    const QString earlier = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    QTemporaryDir home;
    const auto xvfb = setUpStoresAndDisplay(home.path(), QStringLiteral(":154"));
    QApplication qapp(argc, argv);
    CloudProcess cloud;
    cloud.start();
    install(cloud);
    MapWatch watch;

    enum Side { App, Earlier, Xterm, Bare };
    QList<Side> sides{App, Xterm, Bare};
    if (!earlier.isEmpty())
        sides.insert(1, Earlier);
    QList<qint64> window[4], painted[2];
    std::mt19937 shuffler(54);
    Round slowest;
    QList<QString> stepOrder;
    QHash<QString, QList<qint64>> steps[2];
    std::printf("process start to the first window mapped, and to the signed-in home screen painted, ms\n");
    std::printf("%-6s %12s %12s", "round", "app window", "app home");
    if (!earlier.isEmpty())
        std::printf(" %12s %12s", "earlier win", "earlier home");
    std::printf(" %12s %12s\n", "xterm window", "bare Qt win");
    for (int round = 0; round < rounds; ++round) {
        const QString log = home.filePath(QStringLiteral("app-%1.log").arg(round));
        // A new order each round, so that no side always follows the same one.
        std::shuffle(sides.begin(), sides.end(), shuffler);
        for (const Side side : std::as_const(sides)) {
            if (side == App || side == Earlier) {
                const Round ours = runApp(watch, side == App ? QStringLiteral(TARVEX_APP_BIN_PATH) : earlier, cloud.apiUrl(), log);
                window[side] << ours.windowMs;
                painted[side] << ours.homeMs;
                addSteps(ours.trace, stepOrder, steps[side]);
                if (side == App && (ours.homeMs < 0 || ours.homeMs > slowest.homeMs))
                    slowest = ours.homeMs < 0 ? Round{0, std::numeric_limits<qint64>::max(), ours.trace} : ours;
            } else {
                window[side] << runWindow(watch, side == Xterm ? QStringLiteral("xterm") : QStringLiteral(BARE_WINDOW_BIN_PATH),
                                          appEnvironment(cloud.apiUrl(), {}));
            }
        }
        std::printf("%-6d %12lld %12lld", round + 1, static_cast<long long>(window[App].last()),
                    static_cast<long long>(painted[App].last()));
        if (!earlier.isEmpty())
            std::printf(" %12lld %12lld", static_cast<long long>(window[Earlier].last()), static_cast<long long>(painted[Earlier].last()));
        std::printf(" %12lld %12lld\n", static_cast<long long>(window[Xterm].last()), static_cast<long long>(window[Bare].last()));
        std::fflush(stdout);
    }
    std::printf("median (min-max): app window %s, app home painted %s, xterm window %s, bare Qt window %s\n",
                qPrintable(summary(window[App])), qPrintable(summary(painted[App])), qPrintable(summary(window[Xterm])),
                qPrintable(summary(window[Bare])));
    if (!earlier.isEmpty())
        std::printf("earlier app: window %s, home painted %s\n", qPrintable(summary(window[Earlier])),
                    qPrintable(summary(painted[Earlier])));
    const qint64 a = median(window[App]), x = median(window[Xterm]), b = median(window[Bare]);
    std::printf("first window: app / xterm = %.2f, app / bare Qt = %.2f\n", x > 0 ? double(a) / double(x) : 0.0,
                b > 0 ? double(a) / double(b) : 0.0);
    std::printf("the app's trace steps, median ms since its first trace line%s:\n", earlier.isEmpty() ? "" : " (this build, the earlier)");
    for (const QString &step : std::as_const(stepOrder)) {
        std::printf("  %6lld", static_cast<long long>(steps[App].contains(step) ? median(steps[App].value(step)) : -1));
        if (!earlier.isEmpty())
            std::printf(" %6lld", static_cast<long long>(steps[Earlier].contains(step) ? median(steps[Earlier].value(step)) : -1));
        std::printf("  %s\n", qPrintable(step));
    }
    std::printf("the app's trace in its slowest round (ms since its start):\n%s", qPrintable(slowest.trace));
    return 0;
}

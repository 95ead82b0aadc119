// Key press to echo painted, ours against xterm, on an Xvfb display of the bench's own: a
// local shell in our terminal view (in this process, on the xcb platform) and bash in
// xterm, side by side, each 120×40 cells in the same font at the same size. A thread types
// with XTest and polls the same screen strip of each prompt line until it changes; four
// rounds of 25 keys a side, the two sides' keys in turn, each after the same quiet spell.
// Our side is also timed inside the process, stage by stage, since load moves the shell's
// echo and the X server more than our own share.
#include "features/terminal/local_pty_channel.h"
#include "features/terminal/terminal_session.h"
#include "features/terminal/terminal_widget.h"

#include <QApplication>
#include <QFontInfo>
#include <QKeyEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef KeyPress // X11's event number hides QEvent's
#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Under load the shell's wake-ups spread single keys over milliseconds, on both sides alike:
// more keys and more turns give a median that holds.
constexpr int kRounds = 4;
constexpr int kKeys = 25;

qint64 nowNs() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

// When each stage of one key on our side was reached (0: not yet): the key sent with XTest,
// delivered to the view, written to the shell, the echo read back, painted on the screen.
struct Stages {
    std::atomic<qint64> sent{0}, delivered{0}, written{0}, read{0}, painted{0};
    void reset()
    {
        for (auto *t : {&delivered, &written, &read, &painted})
            t->store(0);
        sent.store(nowNs());
    }
    static void mark(std::atomic<qint64> &at, const std::atomic<qint64> &after)
    {
        qint64 unset = 0;
        if (after.load() != 0)
            at.compare_exchange_strong(unset, nowNs());
    }
};

// Stage lengths of one key, in ms.
struct StageTimes {
    double delivered, written, echoed, painted, seen;
};

class KeyWatch : public QObject {
public:
    explicit KeyWatch(Stages &stages) : _stages(stages) {}
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress)
            Stages::mark(_stages.delivered, _stages.sent);
        return false;
    }

private:
    Stages &_stages;
};

// Where a terminal's first row is on the screen.
struct Strip {
    int x, y, width, height;
};

QByteArray grab(Display *dpy, const Strip &s)
{
    XImage *image = XGetImage(dpy, DefaultRootWindow(dpy), s.x, s.y, unsigned(s.width), unsigned(s.height), AllPlanes, ZPixmap);
    if (!image)
        return {};
    QByteArray bytes(image->data, image->bytes_per_line * image->height);
    XDestroyImage(image);
    return bytes;
}

void key(Display *dpy, KeySym sym, bool control = false)
{
    const KeyCode ctrl = XKeysymToKeycode(dpy, XK_Control_L);
    if (control)
        XTestFakeKeyEvent(dpy, ctrl, True, 0);
    XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, sym), True, 0);
    XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, sym), False, 0);
    if (control)
        XTestFakeKeyEvent(dpy, ctrl, False, 0);
    XFlush(dpy);
}

void typeWord(Display *dpy, const char *word)
{
    for (const char *c = word; *c; ++c)
        key(dpy, XStringToKeysym(std::string(1, *c).c_str()));
    key(dpy, XK_Return);
}

// One terminal of the bench: its window, the strip of its prompt line, what its keys took.
struct Side {
    Window window = 0;
    Strip strip{};
    Stages *stages = nullptr; // ours only
    std::vector<double> times;
    std::vector<StageTimes> stageTimes;
};

void focus(Display *dpy, Window window)
{
    XSetInputFocus(dpy, window, RevertToParent, CurrentTime);
    XSync(dpy, False);
}

// The time from a key press until the side's strip changes, in ms (-1: not within a second).
double timeKey(Display *dpy, Side &side, KeySym sym)
{
    const QByteArray before = grab(dpy, side.strip);
    const KeyCode code = XKeysymToKeycode(dpy, sym);
    if (side.stages)
        side.stages->reset();
    const auto start = std::chrono::steady_clock::now();
    XTestFakeKeyEvent(dpy, code, True, 0);
    XFlush(dpy);
    double ms = -1;
    for (;;) {
        const double elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (grab(dpy, side.strip) != before) {
            ms = elapsed;
            if (Stages *st = side.stages; st && st->painted.load()) {
                const auto span = [](qint64 from, qint64 to) { return double(to - from) / 1e6; };
                side.stageTimes.push_back({span(st->sent, st->delivered), span(st->delivered, st->written),
                                           span(st->written, st->read), span(st->read, st->painted),
                                           span(st->painted, nowNs())});
            }
            break;
        }
        if (elapsed > 1000)
            break;
    }
    XTestFakeKeyEvent(dpy, code, False, 0);
    XFlush(dpy);
    return ms;
}

// One round: a fresh line on each terminal, then keys to the two in turn, each after the same
// quiet spell, so a change in the machine's load meets both sides alike.
void round(Display *dpy, const std::vector<Side *> &sides)
{
    for (Side *side : sides) {
        XRaiseWindow(dpy, side->window);
        focus(dpy, side->window);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        typeWord(dpy, "clear");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    for (int i = 0; i < kKeys; ++i)
        for (Side *side : sides) {
            focus(dpy, side->window);
            std::this_thread::sleep_for(std::chrono::milliseconds(150)); // idle, the focus change drawn
            const double ms = timeKey(dpy, *side, XK_a + KeySym(i % 26));
            if (ms >= 0)
                side->times.push_back(ms);
        }
    for (Side *side : sides) {
        focus(dpy, side->window);
        key(dpy, XK_u, true); // the line is emptied for the next round
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
}

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

Window findXterm(Display *dpy)
{
    Window root = DefaultRootWindow(dpy), parent, *children = nullptr;
    unsigned int n = 0;
    Window found = 0;
    if (XQueryTree(dpy, root, &root, &parent, &children, &n)) {
        for (unsigned int i = 0; i < n && !found; ++i) {
            XClassHint hint{};
            if (XGetClassHint(dpy, children[i], &hint)) {
                if (hint.res_class && std::strcmp(hint.res_class, "XTerm") == 0)
                    found = children[i];
                XFree(hint.res_name);
                XFree(hint.res_class);
            }
        }
        XFree(children);
    }
    return found;
}

} // namespace

int main(int argc, char **argv)
{
    for (const char *tool : {"Xvfb", "xterm"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            std::printf("%s is missing: no measurement\n", tool);
            return 0;
        }
    // Xvfb picks a free display and names it once it accepts clients: a number of our own
    // could be another bench's display.
    QProcess xvfb;
    xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                        QStringLiteral("0"), QStringLiteral("2200x800x24")});
    QByteArray display;
    while (!display.endsWith('\n') && xvfb.waitForReadyRead(10000))
        display += xvfb.readAllStandardOutput();
    display = ":" + display.trimmed();
    if (display == ":") {
        std::printf("Xvfb did not start: no measurement\n");
        return 0;
    }
    qputenv("DISPLAY", display);
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);

    QTemporaryDir home;
    QFile rc(home.filePath(QStringLiteral(".bashrc")));
    rc.open(QIODevice::WriteOnly);
    rc.write("PS1='bench$ '\n");
    rc.close();
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("SHELL", "/bin/bash");

    LocalPtyChannel channel;
    TerminalConfiguration configuration = TerminalConfiguration::fromSettings({});
    // xterm's cursor does not blink: ours neither, or a blink in the strip counts as an echo.
    configuration.cursorBlinkFollowsTerminal = false;
    TerminalSession session(120, 40, configuration.scrollback);
    TerminalWidget view(configuration);
    const TerminalAppearance look = TerminalAppearance::fromSettings({}, true, TerminalViewKind::Local);
    view.setAppearance(look);
    // 120×40 cells on both sides, in the same font at the same pixel size.
    TerminalRenderer renderer;
    renderer.setAppearance(look);
    view.setGeometry(0, 0, int(std::ceil(120 * renderer.cellSize().width())) + 2 * look.padding,
                     int(40 * renderer.cellSize().height()) + 2 * look.padding);
    const QString family = QFontInfo(renderer.font(0)).family();
    view.attach(&session);
    view.show();
    Stages stages;
    KeyWatch keyWatch(stages);
    view.installEventFilter(&keyWatch);
    // Connected after the session's and the view's own: these run once the bytes are
    // written and once the view has painted (an idle view paints before returning).
    QObject::connect(&session.emulator(), &TerminalEmulator::output, &view,
                     [&] { Stages::mark(stages.written, stages.delivered); });
    QObject::connect(&session.emulator(), &TerminalEmulator::contentChanged, &view,
                     [&] { Stages::mark(stages.painted, stages.read); });
    LocalPtySession &shell = channel.start(QStringLiteral("local-echo"), 120, 40);
    // Before the session's: the echo as read, not yet parsed.
    QObject::connect(&shell, &TerminalTransport::output, &view, [&] { Stages::mark(stages.read, stages.written); });
    session.setTransport(&shell);
    view.activateWindow();
    view.setFocus();

    QProcess xterm;
    xterm.start(QStringLiteral("xterm"), {QStringLiteral("-geometry"), QStringLiteral("120x40+1100+0"), QStringLiteral("-fa"),
                                          family + QStringLiteral(":pixelsize=") + QString::number(qRound(look.fontSize)),
                                          QStringLiteral("-e"), QStringLiteral("/bin/bash")});
    xterm.waitForStarted();

    std::printf("both in %s at %d px, 120x40 cells\n", qPrintable(family), qRound(look.fontSize));
    Side ours, theirs;
    std::thread driver([&] {
        Display *dpy = XOpenDisplay(display.constData());
        Window xtermWindow = 0;
        for (int i = 0; i < 50 && !xtermWindow; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            xtermWindow = findXterm(dpy);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        // The prompt line: the same strip of each window (a grab of more pixels takes longer,
        // and the time to see the echo with it).
        ours.window = Window(view.winId());
        ours.strip = {0, 0, 700, 30};
        ours.stages = &stages;
        theirs.window = xtermWindow;
        theirs.strip = {1100, 0, 700, 30};
        // Each round the other side goes first.
        for (int r = 0; r < kRounds; ++r) {
            if (!xtermWindow)
                round(dpy, {&ours});
            else
                round(dpy, r % 2 ? std::vector<Side *>{&theirs, &ours} : std::vector<Side *>{&ours, &theirs});
        }
        XCloseDisplay(dpy);
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    driver.join();

    const auto report = [](const char *name, const std::vector<double> &times) {
        std::printf("key to echo painted, median of %zu keys: %s %.2f ms (max %.2f)\n", times.size(), name, median(times),
                    times.empty() ? -1.0 : *std::max_element(times.begin(), times.end()));
        return median(times);
    };
    const double a = report("ours", ours.times), b = report("xterm", theirs.times);
    const auto stageMedian = [&](double StageTimes::*stage) {
        std::vector<double> v;
        for (const StageTimes &t : ours.stageTimes)
            v.push_back(t.*stage);
        return median(v);
    };
    std::vector<double> own;
    for (const StageTimes &t : ours.stageTimes)
        own.push_back(t.delivered + t.written + t.painted);
    std::printf("ours by stage, median of %zu keys: delivered %.2f, written %.2f, shell's echo read %.2f, painted %.2f, "
                "seen %.2f ms; our own (delivered + written + painted) %.2f ms\n",
                ours.stageTimes.size(), stageMedian(&StageTimes::delivered), stageMedian(&StageTimes::written),
                stageMedian(&StageTimes::echoed), stageMedian(&StageTimes::painted), stageMedian(&StageTimes::seen),
                median(own));
    if (a > 0 && b > 0)
        std::printf("ratio %.2f (goal: at most 1.5 -> %s)\n", a / b, a / b <= 1.5 ? "met" : "NOT met");
    channel.stop(QStringLiteral("local-echo"));
    xterm.kill();
    xterm.waitForFinished();
    xvfb.terminate();
    xvfb.waitForFinished();
    return 0;
}

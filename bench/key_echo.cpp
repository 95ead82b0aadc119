// Key press to echo painted, ours against xterm, on an Xvfb display of the bench's own: a
// local shell in our terminal view (in this process, on the xcb platform) and bash in
// xterm, side by side, each 120×40 cells in the same font at the same size. A thread types
// with XTest and waits for the X server to report drawing on the same screen strip of each
// prompt line; the first drawing after which the strip differs is the echo. Six rounds of
// 25 keys a side, the two sides' keys in turn, each after the same quiet spell. Our side is
// also timed inside the process, stage by stage, since load moves the shell's echo and the
// X server more than our own share.
//
// The strip is not polled: a client asking the server for pixels without pause keeps a CPU
// busy beside the server, and the threads the server wakes queue behind it — more of ours
// than of xterm's, which does all in one thread — so the poll, not the terminals, set much
// of the time.
#include "features/terminal/local_pty_channel.h"
#include "features/terminal/terminal_session.h"
#include "features/terminal/terminal_widget.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QFontInfo>
#include <QKeyEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <X11/Xlib.h>
#include <xcb/xcb.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>
#undef KeyPress // X11's event number hides QEvent's
#include <algorithm>
#include <array>
#include <cmath>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/prctl.h>
#include <csignal>
#include <thread>
#include <vector>

namespace {

// Under load the shell's wake-ups spread single keys over milliseconds, on both sides alike:
// more keys and more turns give a median that holds.
constexpr int kRounds = 6;
constexpr int kKeys = 25;

qint64 nowNs() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

// The stages of one key on our side, in order: the key sent with XTest, its X event taken
// up by the UI thread, the key delivered to the view, written to the shell, the echo read
// back, its paint begun, painted and sent to the X server, and the drawing seen.
enum Stage { Sent, Arrived, Delivered, Written, Read, PaintBegun, Painted, Seen, kStages };
constexpr const char *kStageNames[kStages] = {"", "to the UI thread", "Qt's key handling", "written", "shell's echo read",
                                              "paint begun", "painted", "seen"};

// When each stage was reached (0: not yet); a stage counts only once the one before it has.
struct Stages {
    std::array<std::atomic<qint64>, kStages> at{};
    void reset()
    {
        for (auto &t : at)
            t.store(0);
        at[Sent].store(nowNs());
    }
    void mark(Stage stage, qint64 when = nowNs())
    {
        qint64 unset = 0;
        if (at[stage - 1].load() != 0)
            at[stage].compare_exchange_strong(unset, when);
    }
    bool complete() const { return at[Seen].load() != 0; }
};

// How long each stage of one key took, in ms (the first unused).
using StageTimes = std::array<double, kStages>;

class KeyWatch : public QObject, public QAbstractNativeEventFilter {
public:
    explicit KeyWatch(Stages &stages) : _stages(stages) {}
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress)
            _stages.mark(Delivered);
        else if (event->type() == QEvent::Paint)
            _stages.mark(PaintBegun);
        return false;
    }
    // Qt's X events as the UI thread takes them up, before Qt's own handling.
    bool nativeEventFilter(const QByteArray &, void *message, qintptr *) override
    {
        if ((static_cast<xcb_generic_event_t *>(message)->response_type & 0x7f) == XCB_KEY_PRESS)
            _stages.mark(Arrived);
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
    const char *name = "";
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

bool overlaps(const XRectangle &area, const Strip &s)
{
    return area.x < s.x + s.width && s.x < area.x + area.width && area.y < s.y + s.height && s.y < area.y + area.height;
}

// The time from a key press until the X server reports drawing on the side's strip after
// which the strip differs, in ms (-1: not within a second). `damageEvent` is the number of
// the server's damage reports for the whole screen.
double timeKey(Display *dpy, int damageEvent, Side &side, KeySym sym)
{
    const QByteArray before = grab(dpy, side.strip);
    while (XPending(dpy)) { // drawing from before the key
        XEvent event;
        XNextEvent(dpy, &event);
    }
    const KeyCode code = XKeysymToKeycode(dpy, sym);
    if (side.stages)
        side.stages->reset();
    const auto start = std::chrono::steady_clock::now();
    XTestFakeKeyEvent(dpy, code, True, 0);
    XFlush(dpy);
    const auto since = [&] { return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(); };
    double ms = -1;
    for (double elapsed = 0; elapsed < 1000; elapsed = since()) {
        if (!XPending(dpy)) {
            pollfd connection{ConnectionNumber(dpy), POLLIN, 0};
            poll(&connection, 1, int(1000 - elapsed) + 1);
            continue;
        }
        XEvent event;
        XNextEvent(dpy, &event);
        if (event.type != damageEvent + XDamageNotify
            || !overlaps(reinterpret_cast<const XDamageNotifyEvent &>(event).area, side.strip))
            continue;
        const qint64 seenAt = nowNs();
        const double at = since();
        if (grab(dpy, side.strip) == before)
            continue; // drawn the same again (the cursor's cell)
        ms = at;
        if (Stages *st = side.stages) {
            st->mark(Seen, seenAt);
            if (st->complete()) {
                StageTimes times{};
                for (int stage = Arrived; stage < kStages; ++stage)
                    times[stage] = double(st->at[stage].load() - st->at[stage - 1].load()) / 1e6;
                side.stageTimes.push_back(times);
            }
        }
        break;
    }
    XTestFakeKeyEvent(dpy, code, False, 0);
    XFlush(dpy);
    return ms;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One round: a fresh line on each terminal, then keys to the two in turn, each after the same
// quiet spell, so a change in the machine's load meets both sides alike. Prints the round's
// medians.
void round(Display *dpy, int damageEvent, const std::vector<Side *> &sides)
{
    for (Side *side : sides) {
        XRaiseWindow(dpy, side->window);
        focus(dpy, side->window);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        typeWord(dpy, "clear");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    std::vector<std::vector<double>> times(sides.size());
    for (int i = 0; i < kKeys; ++i)
        for (size_t s = 0; s < sides.size(); ++s) {
            focus(dpy, sides[s]->window);
            std::this_thread::sleep_for(std::chrono::milliseconds(150)); // idle, the focus change drawn
            const double ms = timeKey(dpy, damageEvent, *sides[s], XK_a + KeySym(i % 26));
            if (ms >= 0)
                times[s].push_back(ms);
        }
    for (size_t s = 0; s < sides.size(); ++s) {
        sides[s]->times.insert(sides[s]->times.end(), times[s].begin(), times[s].end());
        std::printf("%s %.2f ms  ", sides[s]->name, median(times[s]));
    }
    std::printf("\n");
    std::fflush(stdout);
    for (Side *side : sides) {
        focus(dpy, side->window);
        key(dpy, XK_u, true); // the line is emptied for the next round
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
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
    // Xvfb and xterm end with the bench however it ends (a failure that aborts it, a kill):
    // each run would leave its own behind otherwise.
    const auto endWithTheBench = [] { prctl(PR_SET_PDEATHSIG, SIGTERM); };
    QProcess xvfb;
    xvfb.setChildProcessModifier(endWithTheBench);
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
    app.installNativeEventFilter(&keyWatch);
    // Connected after the session's and the view's own: these run once the bytes are
    // written and once the view has painted (an idle view paints before returning).
    QObject::connect(&session.emulator(), &TerminalEmulator::output, &view, [&] { stages.mark(Written); });
    QObject::connect(&session.emulator(), &TerminalEmulator::contentChanged, &view, [&] { stages.mark(Painted); });
    LocalPtySession &shell = channel.start(QStringLiteral("local-echo"), 120, 40);
    // Before the session's: the echo as read, not yet parsed.
    QObject::connect(&shell, &TerminalTransport::output, &view, [&] { stages.mark(Read); });
    session.setTransport(&shell);
    view.activateWindow();
    view.setFocus();

    QProcess xterm;
    xterm.setChildProcessModifier(endWithTheBench);
    xterm.start(QStringLiteral("xterm"), {QStringLiteral("-geometry"), QStringLiteral("120x40+1100+0"), QStringLiteral("-fa"),
                                          family + QStringLiteral(":pixelsize=") + QString::number(qRound(look.fontSize)),
                                          QStringLiteral("-e"), QStringLiteral("/bin/bash")});
    xterm.waitForStarted();

    std::printf("both in %s at %d px, 120x40 cells\n", qPrintable(family), qRound(look.fontSize));
    Side ours, theirs;
    ours.name = "ours";
    theirs.name = "xterm";
    std::thread driver([&] {
        Display *dpy = XOpenDisplay(display.constData());
        int damageEvent = 0, damageError = 0;
        if (!XDamageQueryExtension(dpy, &damageEvent, &damageError)) {
            std::printf("the X server reports no drawing (no DAMAGE): no measurement\n");
            XCloseDisplay(dpy);
            QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
            return;
        }
        // Every drawing on the screen, a rectangle at a time: no region kept to clear.
        XDamageCreate(dpy, DefaultRootWindow(dpy), XDamageReportRawRectangles);
        Window xtermWindow = 0;
        for (int i = 0; i < 50 && !xtermWindow; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            xtermWindow = findXterm(dpy);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        // The prompt line: the same strip of each window.
        ours.window = Window(view.winId());
        ours.strip = {0, 0, 700, 30};
        ours.stages = &stages;
        theirs.window = xtermWindow;
        theirs.strip = {1100, 0, 700, 30};
        std::printf("medians of each round of %d keys:\n", kKeys);
        // Each round the other side goes first.
        for (int r = 0; r < kRounds; ++r) {
            if (!xtermWindow)
                round(dpy, damageEvent, {&ours});
            else
                round(dpy, damageEvent, r % 2 ? std::vector<Side *>{&theirs, &ours} : std::vector<Side *>{&ours, &theirs});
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
    const auto stageMedian = [&](const auto &length) {
        std::vector<double> v;
        for (const StageTimes &t : ours.stageTimes)
            v.push_back(length(t));
        return median(v);
    };
    std::printf("ours by stage, median of %zu keys:", ours.stageTimes.size());
    for (int stage = Arrived; stage < kStages; ++stage)
        std::printf("%s %s %.2f", stage == Arrived ? "" : ",", kStageNames[stage], stageMedian([&](const StageTimes &t) { return t[stage]; }));
    // What this process does once the UI thread has the key's event.
    std::printf(" ms; our own (key handling + written + paint) %.2f ms\n", stageMedian([](const StageTimes &t) {
                    return t[Delivered] + t[Written] + t[PaintBegun] + t[Painted];
                }));
    if (a > 0 && b > 0)
        std::printf("ratio %.2f (goal: at most 1.5 -> %s)\n", a / b, a / b <= 1.5 ? "met" : "NOT met");
    channel.stop(QStringLiteral("local-echo"));
    xterm.kill();
    xterm.waitForFinished();
    xvfb.terminate();
    xvfb.waitForFinished();
    return 0;
}

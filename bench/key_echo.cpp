// Key press to echo painted, ours against xterm, on an Xvfb display of the bench's own: a
// local shell in our terminal view (in this process, on the xcb platform) and bash in
// xterm, side by side. A thread types with XTest and polls the same screen strip of each
// prompt line until it changes; 25 keys a round, idle between keys, the two in turn, four
// rounds each.
#include "features/terminal/local_pty_channel.h"
#include "features/terminal/terminal_session.h"
#include "features/terminal/terminal_widget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>
#include <unistd.h>

namespace {

// Under load the shell's wake-ups spread single keys over milliseconds, on both sides alike:
// more keys and more turns give a median that holds.
constexpr int kRounds = 4;
constexpr int kKeys = 25;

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

// One round on one terminal: the time from each key press until the strip changes, in ms.
std::vector<double> round(Display *dpy, Window window, const Strip &strip)
{
    XRaiseWindow(dpy, window);
    XSetInputFocus(dpy, window, RevertToParent, CurrentTime);
    XSync(dpy, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    typeWord(dpy, "clear");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::vector<double> times;
    for (int i = 0; i < kKeys; ++i) {
        const QByteArray before = grab(dpy, strip);
        const KeyCode code = XKeysymToKeycode(dpy, XK_a + KeySym(i % 26));
        const auto start = std::chrono::steady_clock::now();
        XTestFakeKeyEvent(dpy, code, True, 0);
        XFlush(dpy);
        double ms = -1;
        for (;;) {
            const double elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            if (grab(dpy, strip) != before) {
                ms = elapsed;
                break;
            }
            if (elapsed > 1000)
                break;
        }
        XTestFakeKeyEvent(dpy, code, False, 0);
        XFlush(dpy);
        if (ms >= 0)
            times.push_back(ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(150)); // idle again
    }
    key(dpy, XK_u, true); // the line is emptied for the next round
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return times;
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
    const QByteArray display = ":" + QByteArray::number(50 + getpid() % 20);
    QProcess xvfb;
    xvfb.start(QStringLiteral("Xvfb"), {QString::fromLatin1(display), QStringLiteral("-screen"), QStringLiteral("0"),
                                        QStringLiteral("2200x800x24")});
    xvfb.waitForStarted();
    QThread::msleep(700);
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
    view.setAppearance(TerminalAppearance::fromSettings({}, true, TerminalViewKind::Local));
    view.setGeometry(0, 0, 1000, 700);
    view.attach(&session);
    view.show();
    session.setTransport(&channel.start(QStringLiteral("local-echo"), 120, 40));
    view.activateWindow();
    view.setFocus();

    QProcess xterm;
    xterm.start(QStringLiteral("xterm"), {QStringLiteral("-geometry"), QStringLiteral("120x40+1100+0"), QStringLiteral("-e"),
                                          QStringLiteral("/bin/bash")});
    xterm.waitForStarted();

    std::vector<double> ours, theirs;
    std::thread driver([&] {
        Display *dpy = XOpenDisplay(display.constData());
        Window xtermWindow = 0;
        for (int i = 0; i < 50 && !xtermWindow; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            xtermWindow = findXterm(dpy);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        const Window ourWindow = Window(view.winId());
        // The prompt line: the same strip of each window (a grab of more pixels takes longer,
        // and the time to see the echo with it).
        const Strip ourStrip{0, 0, 700, 30};
        const Strip xtermStrip{1100, 0, 700, 30};
        for (int r = 0; r < kRounds; ++r) {
            const auto a = round(dpy, ourWindow, ourStrip);
            ours.insert(ours.end(), a.begin(), a.end());
            if (xtermWindow) {
                const auto b = round(dpy, xtermWindow, xtermStrip);
                theirs.insert(theirs.end(), b.begin(), b.end());
            }
        }
        XCloseDisplay(dpy);
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    driver.join();

    const double a = median(ours), b = median(theirs);
    std::printf("key to echo painted, median of %zu keys: ours %.2f ms (max %.2f)\n", ours.size(), a,
                ours.empty() ? -1.0 : *std::max_element(ours.begin(), ours.end()));
    std::printf("key to echo painted, median of %zu keys: xterm %.2f ms (max %.2f)\n", theirs.size(), b,
                theirs.empty() ? -1.0 : *std::max_element(theirs.begin(), theirs.end()));
    if (a > 0 && b > 0)
        std::printf("ratio %.2f (goal: at most 1.5 -> %s)\n", a / b, a / b <= 1.5 ? "met" : "NOT met");
    channel.stop(QStringLiteral("local-echo"));
    xterm.kill();
    xterm.waitForFinished();
    xvfb.terminate();
    xvfb.waitForFinished();
    return 0;
}

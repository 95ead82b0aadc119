// A shell flooded with status queries (`yes $'\e[5n' | head -c 20000000`), in a local tab of
// ours and in xterm under Xvfb, in turn, two rounds:
// - quiet: once the command ends, how long answers still reach the shell's input (a reader
//   in raw mode, started right after, reads until it gets nothing for a second);
// - Ctrl+C: a second after the flood starts, Ctrl+C and a command are typed; the time until
//   the command has run.
// The reader's file is awaited 90 s, the command after Ctrl+C 20 s.
// xterm is typed into with XTest (xdotool, 1 ms between keys); our tab gets the same bytes
// on its typed path. Without Xvfb, xterm or xdotool only our side runs.
#include "features/terminal/local_pty_channel.h"
#include "features/terminal/terminal_session.h"
#include "features/terminal/terminal_widget.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>
#include <unistd.h>

namespace {

constexpr int kRounds = 2;
const QByteArray kFlood = "yes $'\\e[5n' | head -c 20000000";

// Reads the terminal in raw mode until a second passes without a byte; writes
// "<seconds from start to the last byte> <bytes>" to the file it is given.
const char *kQuietReader = R"(import os, select, sys, termios, time, tty
fd = sys.stdin.fileno()
old = termios.tcgetattr(fd)
tty.setraw(fd, termios.TCSANOW)  # keeps what waits to be read
start = time.monotonic(); last = start; total = 0
try:
    while select.select([fd], [], [], 1.0)[0]:
        total += len(os.read(fd, 65536)); last = time.monotonic()
finally:
    termios.tcsetattr(fd, termios.TCSADRAIN, old)
open(sys.argv[1], 'w').write('%.3f %d' % (last - start, total))
)";

void spin(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Waits for the file; answers the seconds it took, or -1 after the limit.
double waitForFile(const QString &path, int limitMs, const QElapsedTimer &since)
{
    while (!QFile::exists(path)) {
        if (since.elapsed() > limitMs)
            return -1;
        spin(2);
    }
    return since.nsecsElapsed() / 1e9;
}

struct Round {
    double quietSeconds = -1; // answers still read this long after the command ended
    qint64 lateBytes = 0;
    double ctrlCSeconds = -1;
};

// The two terminals as the rounds drive them: type bytes, Ctrl+C.
struct Terminal {
    std::function<void(const QByteArray &)> type;
    std::function<void()> interrupt;
};

Round runRound(const Terminal &terminal, const QString &home, int round)
{
    Round r;
    const QString quiet = QStringLiteral("%1/quiet-%2").arg(home).arg(round);
    terminal.type(kFlood + "; python3 ~/quiet.py " + quiet.toLocal8Bit() + "\r");
    QElapsedTimer clock;
    clock.start();
    if (waitForFile(quiet, 90000, clock) >= 0) {
        spin(50);
        QFile f(quiet);
        f.open(QIODevice::ReadOnly);
        const QList<QByteArray> parts = f.readAll().split(' ');
        if (parts.size() == 2) {
            r.quietSeconds = parts[0].toDouble();
            r.lateBytes = parts[1].toLongLong();
        }
    }
    spin(300);
    const QString typed = QStringLiteral("%1/typed-%2").arg(home).arg(round);
    terminal.type(kFlood + "\r");
    spin(1000);
    QElapsedTimer sinceCtrlC;
    sinceCtrlC.start();
    terminal.interrupt();
    terminal.type("touch " + typed.toLocal8Bit() + "\r");
    r.ctrlCSeconds = waitForFile(typed, 20000, sinceCtrlC);
    spin(300);
    return r;
}

bool haveTools()
{
    for (const char *tool : {"Xvfb", "xterm", "xdotool", "python3"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return false;
    return true;
}

void print(const char *who, const std::vector<Round> &rounds)
{
    for (const Round &r : rounds)
        std::printf("%-6s answers read for %.3f s after the command (%lld bytes); command after Ctrl+C ran in %.3f s%s\n",
                    who, r.quietSeconds, static_cast<long long>(r.lateBytes), r.ctrlCSeconds,
                    r.ctrlCSeconds < 0 ? " (never: not run within 20 s)" : "");
    std::fflush(stdout);
}

double worst(const std::vector<Round> &rounds, double Round::*field)
{
    double w = 0;
    for (const Round &r : rounds)
        w = std::max(w, r.*field < 0 ? 1e9 : r.*field);
    return w;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir home;
    QFile rc(home.filePath(QStringLiteral(".bashrc")));
    rc.open(QIODevice::WriteOnly);
    rc.write("PS1='bench$ '\n");
    rc.close();
    QFile reader(home.filePath(QStringLiteral("quiet.py")));
    reader.open(QIODevice::WriteOnly);
    reader.write(kQuietReader);
    reader.close();
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("SHELL", "/bin/bash");

    // Ours: a shown local tab.
    LocalPtyChannel channel;
    const TerminalConfiguration configuration = TerminalConfiguration::fromSettings({});
    TerminalSession session(120, 40, configuration.scrollback);
    TerminalWidget view(configuration);
    view.setAppearance(TerminalAppearance::fromSettings({}, true, TerminalViewKind::Local));
    view.resize(1000, 700);
    view.attach(&session);
    view.show();
    session.setTransport(&channel.start(QStringLiteral("local-flood"), 120, 40));
    Terminal ours{[&](const QByteArray &bytes) { session.sendInput(bytes); }, [&] { session.sendInput("\x03"); }};

    // xterm on a display of its own.
    const bool withXterm = haveTools();
    QProcess xvfb, xterm;
    Terminal theirs;
    const QString display = QStringLiteral(":%1").arg(70 + getpid() % 20);
    if (withXterm) {
        xvfb.start(QStringLiteral("Xvfb"), {display, QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x1024x24")});
        xvfb.waitForStarted();
        spin(500);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        xterm.setProcessEnvironment(env);
        xterm.start(QStringLiteral("xterm"), {QStringLiteral("-geometry"), QStringLiteral("120x40"), QStringLiteral("-e"), QStringLiteral("/bin/bash")});
        xterm.waitForStarted();
        spin(1500);
        auto xdotool = [env](const QStringList &args) {
            QProcess p;
            p.setProcessEnvironment(env);
            p.start(QStringLiteral("xdotool"), args);
            p.waitForFinished();
        };
        xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--class"), QStringLiteral("xterm"),
                 QStringLiteral("windowfocus"), QStringLiteral("--sync")});
        theirs.type = [xdotool](const QByteArray &bytes) {
            const QString text = QString::fromUtf8(bytes);
            const bool enter = text.endsWith(QLatin1Char('\r'));
            xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("1"), enter ? text.chopped(1) : text});
            if (enter)
                xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        };
        theirs.interrupt = [xdotool] { xdotool({QStringLiteral("key"), QStringLiteral("ctrl+c")}); };
    }

    spin(1000);
    std::vector<Round> oursRounds, xtermRounds;
    for (int i = 0; i < kRounds; ++i) {
        oursRounds.push_back(runRound(ours, home.path(), 2 * i));
        print("ours", {oursRounds.back()});
        if (withXterm) {
            xtermRounds.push_back(runRound(theirs, home.path(), 2 * i + 1));
            print("xterm", {xtermRounds.back()});
        }
    }
    const double quiet = worst(oursRounds, &Round::quietSeconds), ctrlC = worst(oursRounds, &Round::ctrlCSeconds);
    auto seconds = [](double s) { return s >= 1e9 ? QByteArray("never") : QByteArray::number(s, 'f', 3) + " s"; };
    if (withXterm)
        std::printf("worst: ours quiet %s, xterm %s; ours Ctrl+C %s, xterm %s\n", seconds(quiet).constData(),
                    seconds(worst(xtermRounds, &Round::quietSeconds)).constData(), seconds(ctrlC).constData(),
                    seconds(worst(xtermRounds, &Round::ctrlCSeconds)).constData());
    std::printf("goal: quiet within 1 s and the command after Ctrl+C within 1 s -> %s\n",
                quiet <= 1 && ctrlC <= 1 ? "met" : "NOT met");
    if (withXterm) {
        xterm.kill();
        xterm.waitForFinished();
        xvfb.terminate();
        xvfb.waitForFinished();
    }
    return 0;
}

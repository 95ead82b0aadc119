// Terminal throughput: the same 50 MB streams through libvterm's screen layer (with a
// scrollback callback) and through our full path (core, damage tracking, render-state
// copies and offscreen drawing at a fixed frame rate). Then Ctrl+C latency while a local
// shell cats a 50 MB file.
#include "services/local_pty_channel.h"
#include "terminal/terminal_session.h"
#include "widgets/terminal/terminal_renderer.h"
#include "widgets/terminal/terminal_widget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>
#include <vterm.h>

namespace {

constexpr int kCols = 120;
constexpr int kRows = 40;
constexpr int kScrollback = 10000;
constexpr qsizetype kStreamSize = 50 * 1024 * 1024;
constexpr qsizetype kChunk = 64 * 1024;

QByteArray makeStream(const char *kind)
{
    std::mt19937 rng(42);
    QByteArray out;
    out.reserve(kStreamSize + 4096);
    const std::string k = kind;
    char line[512];
    long n = 0;
    while (out.size() < kStreamSize) {
        ++n;
        int len = 0;
        const unsigned r = rng();
        if (k == "plain") {
            len = std::snprintf(line, sizeof line,
                                "2026-12-16 22:%02ld:%02ld.%03u INFO [worker-%u] GET /api/v1/items/%u status=200 "
                                "took=%ums bytes=%u\r\n",
                                (n / 60) % 60, n % 60, r % 1000, r % 8, r % 100000, r % 500, r % 65536);
        } else if (k == "sgr") {
            len = std::snprintf(line, sizeof line,
                                "\x1b[2m22:%02ld:%02ld\x1b[0m \x1b[1;%dm%s\x1b[0m \x1b[38;5;%um[worker-%u]\x1b[0m "
                                "\x1b[38;2;%u;%u;%umpath=/api/%u\x1b[0m \x1b[4mstatus\x1b[24m=\x1b[%dm%u\x1b[0m\r\n",
                                (n / 60) % 60, n % 60, 31 + int(r % 6), r % 3 ? "INFO" : "WARN", r % 256, r % 8,
                                r % 256, (r >> 8) % 256, (r >> 16) % 256, r % 1000, 41 + int(r % 6), 200 + r % 300);
        } else if (k == "cursor") {
            len = std::snprintf(line, sizeof line, "\x1b[%u;%uH%s\x1b[K\x1b[%u;%uHcell %u\x1b[%uA\x1b[%uC*", 1 + r % kRows,
                                1 + (r >> 8) % (kCols - 20), "status: ok", 1 + (r >> 4) % kRows,
                                1 + (r >> 12) % (kCols - 20), r % 9999, r % 5, r % 7);
        } else { // scroll: short lines, one scroll each
            len = std::snprintf(line, sizeof line, "%ld\r\n", n);
        }
        out.append(line, len);
    }
    return out;
}

// (a) libvterm's own screen layer; pushed lines are copied like a scrollback keeper would.
struct VtermScreenRun {
    std::vector<std::vector<VTermScreenCell>> scrollback;
    size_t next = 0;
    static int pushline(int cols, const VTermScreenCell *cells, void *user)
    {
        auto *self = static_cast<VtermScreenRun *>(user);
        auto &slot = self->scrollback[self->next];
        slot.assign(cells, cells + cols);
        self->next = (self->next + 1) % self->scrollback.size();
        return 1;
    }
    static int damage(VTermRect, void *) { return 1; }
    double run(const QByteArray &stream)
    {
        scrollback.assign(kScrollback, {});
        VTerm *vt = vterm_new(kRows, kCols);
        vterm_set_utf8(vt, 1);
        VTermScreen *screen = vterm_obtain_screen(vt);
        static VTermScreenCallbacks callbacks{};
        callbacks.damage = damage;
        callbacks.sb_pushline = pushline;
        vterm_screen_set_callbacks(screen, &callbacks, this);
        vterm_screen_enable_altscreen(screen, 1);
        vterm_screen_reset(screen, 1);
        QElapsedTimer timer;
        timer.start();
        for (qsizetype at = 0; at < stream.size(); at += kChunk)
            vterm_input_write(vt, stream.constData() + at, size_t(std::min(kChunk, stream.size() - at)));
        const double seconds = timer.nsecsElapsed() / 1e9;
        vterm_free(vt);
        return seconds;
    }
};

// (b) our path: parse on the emulator's worker, copy damaged rows and draw them at 60 Hz.
double runOurs(const QByteArray &stream, int *frames)
{
    TerminalEmulator emulator(kCols, kRows, kScrollback);
    TerminalRenderer renderer;
    renderer.setAppearance(TerminalAppearance::fromSettings({}, true, TerminalViewKind::Local));
    emulator.setColors(renderer.nativeColors());
    QImage image(int(kCols * renderer.cellSize().width()), int(kRows * renderer.cellSize().height()),
                 QImage::Format_ARGB32_Premultiplied);
    const qint64 frameNs = 1000000000LL / 60;
    *frames = 0;
    auto drawFrame = [&] {
        if (!emulator.updateRenderState())
            return;
        QPainter painter(&image);
        const GhosttyRenderState state = emulator.renderState();
        GhosttyRenderStateRowIterator it = nullptr;
        GhosttyBindings::ghostty_render_state_row_iterator_new(nullptr, &it);
        GhosttyBindings::ghostty_render_state_get(state, GHOSTTY_RENDER_STATE_DATA_ROW_ITERATOR, &it);
        int y = 0;
        while (GhosttyBindings::ghostty_render_state_row_iterator_next(it)) {
            uint8_t dirty = 0;
            GhosttyBindings::ghostty_render_state_row_get(it, GHOSTTY_RENDER_STATE_ROW_DATA_DIRTY, &dirty);
            if (dirty)
                renderer.paintRows(painter, state, y, y, {});
            ++y;
        }
        GhosttyBindings::ghostty_render_state_row_iterator_free(it);
        ++*frames;
    };
    QElapsedTimer timer;
    timer.start();
    qint64 nextFrame = frameNs;
    qsizetype at = 0;
    while (at < stream.size()) {
        if (emulator.pendingBytes() < 4 * 1024 * 1024) {
            emulator.feed(stream.mid(at, kChunk));
            at += kChunk;
        } else {
            QThread::usleep(200);
        }
        if (timer.nsecsElapsed() >= nextFrame) {
            drawFrame();
            nextFrame += frameNs;
        }
    }
    while (emulator.pendingBytes() > 0) {
        QThread::usleep(200);
        if (timer.nsecsElapsed() >= nextFrame) {
            drawFrame();
            nextFrame += frameNs;
        }
    }
    emulator.waitUntilParsed();
    drawFrame();
    return timer.nsecsElapsed() / 1e9;
}

// Ctrl+C while the shell cats a 50 MB file: time until the prompt is back on screen, and
// the longest the event loop went without turning during the flood.
void ctrlCLatency(const QByteArray &file)
{
    QTemporaryDir home;
    QFile rc(home.filePath(QStringLiteral(".bashrc")));
    rc.open(QIODevice::WriteOnly);
    rc.write("PS1='bench$ '\n");
    rc.close();
    QFile big(home.filePath(QStringLiteral("big.log")));
    big.open(QIODevice::WriteOnly);
    big.write(file);
    big.close();
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("SHELL", "/bin/bash");

    LocalPtyChannel channel;
    std::vector<double> latencies;
    double worstStall = 0;
    for (int trial = 0; trial < 5; ++trial) {
        const QString id = QStringLiteral("local-bench-%1").arg(trial);
        const TerminalConfiguration configuration = TerminalConfiguration::fromSettings({});
        TerminalSession session(configuration.cols, configuration.rows, configuration.scrollback);
        TerminalWidget view(configuration);
        view.setAppearance(TerminalAppearance::fromSettings({}, true, TerminalViewKind::Local));
        view.resize(1000, 700);
        view.attach(&session);
        view.show();
        LocalPtySession &shell = channel.start(id, session.columns(), session.rows());
        session.setTransport(&shell);
        qint64 received = 0;
        QObject::connect(&shell, &TerminalTransport::output, &view, [&](const QByteArray &data) { received += data.size(); });
        auto spin = [&](int ms) {
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < ms)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        };
        auto screenHasPrompt = [&] {
            view.renderNow();
            const QStringList lines = view.visibleLines();
            return std::any_of(lines.begin(), lines.end(), [](const QString &l) { return l.startsWith(QLatin1String("bench$")); });
        };
        while (!screenHasPrompt())
            spin(10);
        shell.write("clear; cat big.log\r");
        // Let the flood run, watching how long the event loop ever stalls.
        QElapsedTimer flood;
        flood.start();
        qint64 last = 0;
        while (flood.elapsed() < 500 || (received < 4 * 1024 * 1024 && flood.elapsed() < 5000)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            const qint64 now = flood.nsecsElapsed();
            worstStall = std::max(worstStall, (now - last) / 1e6);
            last = now;
        }
        if (screenHasPrompt() || received < 4 * 1024 * 1024) {
            std::printf("trial %d: flood did not start (received %lld bytes)\n", trial, static_cast<long long>(received));
            continue;
        }
        QElapsedTimer latency;
        latency.start();
        QKeyEvent ctrlC(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, QStringLiteral("\x03"));
        QApplication::sendEvent(&view, &ctrlC);
        while (!screenHasPrompt() && latency.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        latencies.push_back(latency.nsecsElapsed() / 1e6);
        channel.stop(id);
    }
    std::sort(latencies.begin(), latencies.end());
    if (latencies.empty()) {
        std::printf("ctrl-c latency: no measurement\n");
        return;
    }
    std::printf("ctrl-c latency ms: median %.1f, max %.1f (%zu trials)\n", latencies[latencies.size() / 2],
                latencies.back(), latencies.size());
    std::printf("longest event-loop stall during the flood: %.1f ms\n", worstStall);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const char *kinds[] = {"plain", "sgr", "cursor", "scroll"};
    double vtermTotal = 0, oursTotal = 0, bytesTotal = 0;
    QByteArray plain;
    for (const char *kind : kinds) {
        const QByteArray stream = makeStream(kind);
        if (std::string(kind) == "plain")
            plain = stream;
        const double mb = stream.size() / (1024.0 * 1024.0);
        VtermScreenRun screen;
        const double a = screen.run(stream);
        int frames = 0;
        const double b = runOurs(stream, &frames);
        std::printf("%-7s libvterm-screen %7.1f MB/s   ours %7.1f MB/s   (%d frames)\n", kind, mb / a, mb / b, frames);
        std::fflush(stdout);
        vtermTotal += a;
        oursTotal += b;
        bytesTotal += mb;
    }
    std::printf("all     libvterm-screen %7.1f MB/s   ours %7.1f MB/s\n", bytesTotal / vtermTotal, bytesTotal / oursTotal);
    std::printf("ratio %.2f\n", (bytesTotal / oursTotal) / (bytesTotal / vtermTotal));
    std::fflush(stdout);
    ctrlCLatency(plain);
    return 0;
}

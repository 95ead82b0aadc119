// Terminal throughput: the same 50 MB streams (log lines, colours, cursor moves, scrolling,
// a shell session, and CJK with emoji in truecolour) through libvterm's parser and state layer
// alone (no screen, callbacks that do nothing) and through our whole engine (parse, state,
// grid, scrollback, render-state updates at 60 Hz), with the longest feed of one 64 KiB
// slice; then ED 2 and DECALN repeated on a screen they leave as it was; then a hostile
// stream of REP with the largest count, through our engine only.
// Each stream is made before any clock runs; only the feeds are timed. Both sides take the
// stream in the same pieces, in turns (ABBA), each going on with its own terminal, three times
// over; the ratio is the median of the pieces' ratios, so a spell of other work on the machine
// falls on both sides alike. Then the memory of a full scrollback (full-width lines, and one
// truecolour per cell), and Ctrl+C latency while a local shell cats a 50 MB file.
#include "features/terminal/local_pty_channel.h"
#include "features/terminal/local_pty_service.h"
#include "features/terminal/terminal_session.h"
#include "features/terminal/terminal_renderer.h"
#include "features/terminal/terminal_widget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <random>
#include <vector>
#include <vterm.h>

namespace {

constexpr int kCols = 120;
constexpr int kRows = 40;
constexpr int kScrollback = 10000;
constexpr qsizetype kStreamSize = 50 * 1024 * 1024;
constexpr qsizetype kRepStreamSize = 1024 * 1024; // 16 slices: enough for the worst one
constexpr qsizetype kChunk = 64 * 1024;
constexpr int kPasses = 3;  // the whole stream through each side, a fresh terminal each time
constexpr int kPieces = 16; // the turns a pass takes: each side's piece lasts 3-60 ms
constexpr int kRuns = 3;    // the hostile stream, ours alone: the fastest run counts

QByteArray makeStream(const char *kind)
{
    const std::string k = kind;
    if (k == "rep") {
        // ESC [ 65535 b: 8 bytes asking for 65,535 more of the last character.
        QByteArray out("x");
        while (out.size() < kRepStreamSize)
            out.append("\x1b[65535b");
        return out;
    }
    if (k == "clear" || k == "align") {
        // ED 2 on a screen that is clear already, or DECALN on one that is aligned already.
        const char *again = k == "clear" ? "\x1b[2J" : "\x1b#8";
        QByteArray out;
        while (out.size() < kRepStreamSize)
            out.append(again);
        return out;
    }
    std::mt19937 rng(42);
    QByteArray out;
    out.reserve(kStreamSize + 4096);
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
        } else if (k == "mixed") {
            // A shell session: prompts, UTF-8 text, colours, a redrawn status line.
            len = std::snprintf(line, sizeof line,
                                "\x1b[1;32muser@host\x1b[0m:\x1b[1;34m~/src\x1b[0m$ grep -rn caf\xc3\xa9 .\r\n"
                                "./notes/%u.md:%u: d\xc3\xa9j\xc3\xa0 vu \xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\xa5\xba "
                                "\x1b[7m status %u%% \x1b[27m\x1b[s\x1b[%u;1H\x1b[2K[%u/%u]\x1b[u\r\n",
                                r % 977, r % 400, r % 100, kRows, r % 50, 50u);
        } else if (k == "unicode") {
            // CJK, kana and Hangul, emoji (a skin tone, a ZWJ family, a flag, VS16), each word
            // in a truecolour of its own.
            static const char *const words[] = {
                "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e",             // 日本語
                "\xe4\xb8\xad\xe6\x96\x87\xe6\xb5\x8b\xe8\xaf\x95", // 中文测试
                "\xe3\x81\xb2\xe3\x82\x89\xe3\x81\x8c\xe3\x81\xaa", // ひらがな
                "\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4",             // 한국어
                "\xf0\x9f\x98\x80",                                     // grinning face
                "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd",                 // thumbs up, skin tone
                "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7", // family
                "\xf0\x9f\x87\xaf\xf0\x9f\x87\xb5",                 // flag
                "\xe2\x9d\xa4\xef\xb8\x8f",                           // heart, VS16
                "status=ok",
            };
            len = std::snprintf(line, sizeof line, "%05ld ", n % 100000);
            for (int w = 0; w < 8; ++w) {
                const unsigned c = rng();
                len += std::snprintf(line + len, sizeof line - size_t(len), "\x1b[38;2;%u;%u;%um%s ", c % 256,
                                     (c >> 8) % 256, (c >> 16) % 256, words[(c >> 24) % std::size(words)]);
            }
            len += std::snprintf(line + len, sizeof line - size_t(len), "\x1b[0m\r\n");
        } else { // scroll: short lines, one scroll each
            len = std::snprintf(line, sizeof line, "%ld\r\n", n);
        }
        out.append(line, len);
    }
    return out;
}

// (a) libvterm's parser and state layer alone: every callback does nothing.
class VtermSide {
public:
    VtermSide()
    {
        _vt = vterm_new(kRows, kCols);
        vterm_set_utf8(_vt, 1);
        VTermState *state = vterm_obtain_state(_vt);
        static VTermStateCallbacks callbacks{};
        callbacks.putglyph = [](VTermGlyphInfo *, VTermPos, void *) { return 1; };
        callbacks.movecursor = [](VTermPos, VTermPos, int, void *) { return 1; };
        callbacks.scrollrect = [](VTermRect, int, int, void *) { return 1; };
        callbacks.erase = [](VTermRect, int, void *) { return 1; };
        callbacks.setpenattr = [](VTermAttr, VTermValue *, void *) { return 1; };
        callbacks.settermprop = [](VTermProp, VTermValue *, void *) { return 1; };
        vterm_state_set_callbacks(state, &callbacks, nullptr);
        vterm_state_reset(state, 1);
    }
    ~VtermSide() { vterm_free(_vt); }
    VtermSide(const VtermSide &) = delete;
    VtermSide &operator=(const VtermSide &) = delete;
    // Answers the seconds the bytes took.
    double feed(const char *bytes, qsizetype len)
    {
        QElapsedTimer timer;
        timer.start();
        for (qsizetype at = 0; at < len; at += kChunk)
            vterm_input_write(_vt, bytes + at, size_t(std::min(kChunk, len - at)));
        return timer.nsecsElapsed() / 1e9;
    }

private:
    VTerm *_vt = nullptr;
};

// (b) our whole engine through its C interface, the render state brought up to date at 60 Hz
// of the time it has spent feeding.
class EngineSide {
public:
    EngineSide()
    {
        GhosttyTerminalOptions options{};
        options.cols = kCols;
        options.rows = kRows;
        options.max_scrollback = kScrollback;
        GhosttyBindings::ghostty_terminal_new(nullptr, &_terminal, options);
        GhosttyBindings::ghostty_render_state_new(nullptr, &_state);
    }
    ~EngineSide()
    {
        GhosttyBindings::ghostty_render_state_free(_state);
        GhosttyBindings::ghostty_terminal_free(_terminal);
    }
    EngineSide(const EngineSide &) = delete;
    EngineSide &operator=(const EngineSide &) = delete;
    // Answers the seconds the bytes took; `last`: the render state comes up to date at the end.
    double feed(const char *bytes, qsizetype len, bool last)
    {
        constexpr qint64 frameNs = 1000000000LL / 60;
        QElapsedTimer timer;
        timer.start();
        for (qsizetype at = 0; at < len; at += kChunk) {
            const qint64 sliceStart = timer.nsecsElapsed();
            GhosttyBindings::tarvex_vt_feed(_terminal, reinterpret_cast<const uint8_t *>(bytes + at),
                                            size_t(std::min(kChunk, len - at)));
            const qint64 now = timer.nsecsElapsed();
            worstSliceMs = std::max(worstSliceMs, (now - sliceStart) / 1e6);
            if (_spentNs + now >= _nextFrame) {
                GhosttyBindings::ghostty_render_state_update(_state, _terminal);
                _nextFrame += frameNs;
            }
        }
        if (last)
            GhosttyBindings::ghostty_render_state_update(_state, _terminal);
        const qint64 took = timer.nsecsElapsed();
        _spentNs += took;
        return took / 1e9;
    }
    double worstSliceMs = 0; // the longest single feed of one 64 KiB slice

private:
    GhosttyTerminal _terminal = nullptr;
    GhosttyRenderState _state = nullptr;
    qint64 _spentNs = 0, _nextFrame = 1000000000LL / 60;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Timed {
    double vtermSeconds = 0, oursSeconds = 0; // the whole stream, at each side's median speed
    double ratio = 0;                         // the median of the pieces' ratios
};

// Both sides in turns, piece by piece; prints the stream's row.
Timed timeBoth(const char *kind, const QByteArray &stream)
{
    const qsizetype chunks = (stream.size() + kChunk - 1) / kChunk;
    const qsizetype piece = std::max<qsizetype>(1, chunks / kPieces) * kChunk;
    // Each side warmed alike: its first piece once, untimed.
    {
        VtermSide a;
        EngineSide b;
        a.feed(stream.constData(), std::min(piece, stream.size()));
        b.feed(stream.constData(), std::min(piece, stream.size()), true);
    }
    std::vector<double> vtermSpeeds, oursSpeeds, ratios;
    double worstSliceMs = 0, fastestPass = 1e9;
    int turn = 0;
    for (int pass = 0; pass < kPasses; ++pass) {
        VtermSide a;
        EngineSide b;
        double passSeconds = 0;
        for (qsizetype at = 0; at < stream.size(); at += piece, ++turn) {
            const qsizetype len = std::min(piece, stream.size() - at);
            const bool last = at + len == stream.size();
            double va = 0, vb = 0;
            if (turn % 4 == 0 || turn % 4 == 3) {
                va = a.feed(stream.constData() + at, len);
                vb = b.feed(stream.constData() + at, len, last);
            } else {
                vb = b.feed(stream.constData() + at, len, last);
                va = a.feed(stream.constData() + at, len);
            }
            const double mb = len / (1024.0 * 1024.0);
            vtermSpeeds.push_back(mb / va);
            oursSpeeds.push_back(mb / vb);
            ratios.push_back(va / vb);
            passSeconds += vb;
        }
        if (passSeconds < fastestPass) {
            fastestPass = passSeconds;
            worstSliceMs = b.worstSliceMs;
        }
    }
    const double mb = stream.size() / (1024.0 * 1024.0);
    Timed t{mb / median(vtermSpeeds), mb / median(oursSpeeds), median(ratios)};
    std::sort(ratios.begin(), ratios.end());
    std::printf("%-7s %22.1f %12.1f %7.2f %18.2f %10.2f-%.2f\n", kind, mb / t.vtermSeconds, mb / t.oursSeconds, t.ratio,
                worstSliceMs, ratios[ratios.size() / 4], ratios[ratios.size() * 3 / 4]);
    std::fflush(stdout);
    return t;
}

// Heap held by a scrollback of 10,000 lines of 200 columns, each line exactly one full row:
// coloured log lines, and lines with a truecolour foreground of their own in every cell.
void scrollbackMemory(bool truecolor)
{
    constexpr int kLines = 10000, kWidth = 200;
    std::mt19937 rng(7);
    std::vector<std::string> lines(kLines + 50);
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string &line = lines[i];
        if (truecolor) {
            for (int x = 0; x < kWidth; ++x)
                line += "\x1b[38;2;" + std::to_string(rng() % 256) + ";" + std::to_string(rng() % 256) + ";"
                        + std::to_string(rng() % 256) + "m" + char('a' + rng() % 26);
            line += "\x1b[0m";
        } else {
            const std::string number = std::to_string(i);
            line = "\x1b[3" + std::to_string(1 + i % 6) + "m" + number + "\x1b[0m ";
            for (int x = int(number.size()) + 1; x < kWidth; ++x)
                line += char('a' + rng() % 26);
        }
        line += "\r\n";
    }
    malloc_trim(0);
    const size_t before = mallinfo2().uordblks;
    GhosttyTerminal terminal = nullptr;
    GhosttyTerminalOptions options{};
    options.cols = kWidth;
    options.rows = 50;
    options.max_scrollback = kLines;
    GhosttyBindings::ghostty_terminal_new(nullptr, &terminal, options);
    for (const std::string &line : lines)
        GhosttyBindings::tarvex_vt_feed(terminal, reinterpret_cast<const uint8_t *>(line.data()), line.size());
    const size_t after = mallinfo2().uordblks;
    TarvexVtModes modes{};
    GhosttyBindings::tarvex_vt_get_modes(terminal, &modes);
    std::printf("scrollback memory: %.1f MB for %u lines of %d columns (%s)\n", (after - before) / (1024.0 * 1024.0),
                modes.scrollback_lines, kWidth, truecolor ? "a truecolour foreground per cell" : "coloured log lines");
    GhosttyBindings::ghostty_terminal_free(terminal);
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
    // Every shell reaped before the home goes: bash writes its history as it exits, and a
    // file written after the home's removal began would leave the folder behind.
    bool ended = false;
    auto endShells = [&]() -> QCoro::Task<> {
        co_await channel.endAll();
        ended = true;
    };
    const QCoro::Task<> ending = endShells();
    while (!ended)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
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

    const char *kinds[] = {"plain", "sgr", "cursor", "scroll", "mixed", "unicode"};
    double vtermTotal = 0, oursTotal = 0, bytesTotal = 0;
    QByteArray plain;
    std::printf("%-7s %22s %12s %7s %18s %15s\n", "stream", "libvterm state MB/s", "ours MB/s", "ratio", "worst slice ms",
                "ratio q1-q3");
    for (const char *kind : kinds) {
        const QByteArray stream = makeStream(kind);
        if (std::string(kind) == "plain")
            plain = stream;
        const Timed t = timeBoth(kind, stream);
        vtermTotal += t.vtermSeconds;
        oursTotal += t.oursSeconds;
        bytesTotal += stream.size() / (1024.0 * 1024.0);
    }
    std::printf("%-7s %22.1f %12.1f\n", "all", bytesTotal / vtermTotal, bytesTotal / oursTotal);
    // The same control again and again: it should cost next to nothing after the first one.
    for (const char *kind : {"clear", "align"})
        timeBoth(kind, makeStream(kind));
    // The hostile stream: its worst slice is what drawing and typing could wait for.
    const QByteArray rep = makeStream("rep");
    double fastest = 1e9, worstSliceMs = 0;
    for (int run = 0; run < kRuns; ++run) {
        EngineSide ours;
        const double seconds = ours.feed(rep.constData(), rep.size(), true);
        if (seconds < fastest) {
            fastest = seconds;
            worstSliceMs = ours.worstSliceMs;
        }
    }
    std::printf("%-7s %22s %12.1f %7s %18.2f  (goal: under 16 ms)\n", "rep", "-", rep.size() / (1024.0 * 1024.0) / fastest,
                "-", worstSliceMs);
    std::fflush(stdout);
    scrollbackMemory(false);
    scrollbackMemory(true);
    ctrlCLatency(plain);
    std::printf("ratio %.2f\n", (bytesTotal / oursTotal) / (bytesTotal / vtermTotal));
    return 0;
}

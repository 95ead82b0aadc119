// A host that floods the terminal with status queries (`yes $'\e[5n' | head -c 20000000`):
// the longest the UI thread went without turning while a shown terminal takes the flood,
// its answers go back and the tab's transcript records the output, as an SSH tab does.
// The same amount of plain text is the yardstick; the two run in turn, three times each.
#include "features/terminal/terminal_context_registry.h"
#include "features/terminal/terminal_session.h"
#include "features/terminal/terminal_widget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

constexpr qsizetype kStreamSize = 20 * 1000 * 1000;
constexpr qsizetype kChunk = 32 * 1024; // what one read of an SSH channel brings
constexpr int kRuns = 3;

// The program end of an SSH tab: output arrives one chunk per event-loop turn.
class PouringHost : public TerminalTransport {
public:
    qint64 answered = 0;
    qint64 typed = 0;

    void write(const QByteArray &bytes) override { typed += bytes.size(); }
    void writeAnswers(const QByteArray &bytes) override { answered += bytes.size(); }
    void resize(int, int) override {}
    void setOutputPaused(bool paused) override { _paused = paused; }

    void pour(const QByteArray *stream, std::function<void()> done)
    {
        _stream = stream;
        _at = 0;
        _done = std::move(done);
        QTimer::singleShot(0, this, [this] { next(); });
    }

private:
    void next()
    {
        if (!_paused) {
            const QByteArray chunk = _stream->mid(_at, kChunk);
            _at += chunk.size();
            emit output(chunk);
        }
        if (_at >= _stream->size())
            _done();
        else
            QTimer::singleShot(_paused ? 1 : 0, this, [this] { next(); });
    }

    const QByteArray *_stream = nullptr;
    qsizetype _at = 0;
    bool _paused = false;
    std::function<void()> _done;
};

struct Result {
    double worstStallMs = 0;
    double seconds = 0;
    qint64 answered = 0;
};

Result run(const QByteArray &stream)
{
    const TerminalConfiguration configuration = TerminalConfiguration::fromSettings({});
    TerminalSession session(configuration.cols, configuration.rows, configuration.scrollback);
    TerminalWidget view(configuration);
    view.setAppearance(TerminalAppearance::fromSettings({}, true, TerminalViewKind::Ssh));
    view.resize(1000, 700);
    view.attach(&session);
    view.show();
    PouringHost host;
    session.setTransport(&host);
    TerminalContextRegistry contexts;
    QObject::connect(&host, &TerminalTransport::output, &view,
                     [&](const QByteArray &bytes) { contexts.recordOutput(QStringLiteral("tab"), QString::fromUtf8(bytes)); });

    // The heartbeat turns every 5 ms while the loop is free; a longer gap is a stall.
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    double worst = 0;
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        worst = std::max(worst, (now - last) / 1e6 - 5);
        last = now;
    });
    bool poured = false;
    host.pour(&stream, [&] { poured = true; });
    last = clock.nsecsElapsed();
    heartbeat.start(5);
    while (!poured || session.emulator().pendingBytes() > 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    session.emulator().waitUntilParsed();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return {std::max(worst, 0.0), clock.nsecsElapsed() / 1e9, host.answered};
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QByteArray flood = QByteArray("\x1b[5n\n").repeated(kStreamSize / 5);
    QByteArray plain;
    while (plain.size() < kStreamSize)
        plain += "2026-12-17 23:41:07 INFO worker-3 GET /api/v1/items status=200 took=12ms\r\n";
    plain.truncate(kStreamSize);

    Result worstFlood, worstPlain;
    for (int i = 0; i < kRuns; ++i) {
        for (const bool isFlood : {true, false}) {
            const Result r = run(isFlood ? flood : plain);
            Result &worst = isFlood ? worstFlood : worstPlain;
            worst.worstStallMs = std::max(worst.worstStallMs, r.worstStallMs);
            worst.seconds = std::max(worst.seconds, r.seconds);
            worst.answered = std::max(worst.answered, r.answered);
        }
    }
    std::printf("20 MB of status queries: worst UI-thread stall %.1f ms, %.2f s to take it all, %lld bytes answered\n",
                worstFlood.worstStallMs, worstFlood.seconds, static_cast<long long>(worstFlood.answered));
    std::printf("20 MB of plain log lines: worst UI-thread stall %.1f ms, %.2f s to take it all\n",
                worstPlain.worstStallMs, worstPlain.seconds);
    std::printf("goal: no stall over 50 ms -> %s\n", worstFlood.worstStallMs <= 50 ? "met" : "NOT met");
    return 0;
}

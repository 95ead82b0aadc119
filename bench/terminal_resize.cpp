// A shown terminal with 50,000 lines of history dragged narrower and wider, then lower and
// higher, a step per event-loop turn as a window edge or splitter drag delivers them: the
// longest the UI thread was held by one step (resize, layout, the frame painted).
// The engine is the one $TARVEX_VT_LIBRARY names, so two builds of it can be compared.
#include "features/terminal/terminal_session.h"
#include "features/terminal/terminal_widget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Generates one history text, then replays it into a fresh session and widget for each run, so no
// run inherits the reflowed state of the one before. Each run takes the widget through a fixed
// sweep of sizes and times every step. The samples of all runs are pooled, widths apart from
// heights, before a median and a maximum are taken.
constexpr int kLines = 50000;
constexpr int kRuns = 3;

QByteArray history()
{
    QByteArray out;
    for (int i = 0; i < kLines; ++i) {
        switch (i % 4) {
        case 0: out += "2026-12-17 23:41:07 INFO worker-3 GET /api/v1/items status=200 took=12ms request=" + QByteArray::number(i); break;
        case 1: out += "\x1b[38;2;200;120;40m" + QByteArray("warn: disk /dev/sda1 at 91% ").repeated(3) + "\x1b[m"; break;
        case 2: out += "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe8\xa1\x8c " + QByteArray::number(i) + " \xf0\x9f\x9a\x80 done"; break;
        // Here i is odd, so i % 90 runs over odd values and the unbroken run is 151 to 239
        // characters long: i = 3 gives 153.
        default: out += QByteArray("x").repeated(150 + i % 90); break;
        }
        out += "\r\n";
    }
    return out;
}

struct Steps {
    std::vector<double> columns, rowsOnly;
};

double step(QWidget &view, int width, int height)
{
    QElapsedTimer clock;
    clock.start();
    view.resize(width, height);
    QCoreApplication::processEvents();
    // repaint() paints at once instead of queuing a paint event, so a frame always falls inside
    // the measured time.
    view.repaint();
    return clock.nsecsElapsed() / 1e6;
}

Steps run(const QByteArray &text)
{
    TerminalSettings settings;
    settings.insert(QStringLiteral("scrollback"), QString::number(kLines));
    const TerminalConfiguration configuration = TerminalConfiguration::fromSettings(settings);
    TerminalSession session(configuration.cols, configuration.rows, configuration.scrollback);
    TerminalWidget view(configuration);
    view.setAppearance(TerminalAppearance::fromSettings({}, true, TerminalViewKind::Ssh));
    view.resize(1200, 800);
    view.attach(&session);
    view.show();
    QCoreApplication::processEvents();
    session.emulator().feed(text);
    // Parsing has to finish before the sweep, or its cost would land in the first steps.
    session.emulator().waitUntilParsed();
    QCoreApplication::processEvents();

    Steps steps;
    // 28 widths down and 28 back make 56 samples a run. The first 1200 and the second 120 ask for
    // the size the view already has.
    for (int w = 1200; w >= 120; w -= 40)
        steps.columns.push_back(step(view, w, 800));
    for (int w = 120; w <= 1200; w += 40)
        steps.columns.push_back(step(view, w, 800));
    // Relies on the width sweep having ended at 1200, so that only the height changes here.
    for (int h = 800; h >= 200; h -= 20)
        steps.rowsOnly.push_back(step(view, 1200, h));
    for (int h = 200; h <= 800; h += 20)
        steps.rowsOnly.push_back(step(view, 1200, h));
    return steps;
}

// Takes a copy, so sorting leaves the caller's samples in order. The vector must not be empty;
// with an even count the upper middle value is returned, index 84 of 168.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    // Must precede QApplication, which picks its platform plugin when constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QByteArray text = history();
    Steps all;
    for (int i = 0; i < kRuns; ++i) {
        const Steps s = run(text);
        all.columns.insert(all.columns.end(), s.columns.begin(), s.columns.end());
        all.rowsOnly.insert(all.rowsOnly.end(), s.rowsOnly.begin(), s.rowsOnly.end());
    }
    const double worstColumns = *std::max_element(all.columns.begin(), all.columns.end());
    const double worstRows = *std::max_element(all.rowsOnly.begin(), all.rowsOnly.end());
    std::printf("engine: %s\n", qgetenv("TARVEX_VT_LIBRARY").isEmpty() ? "built beside the bench" : qgetenv("TARVEX_VT_LIBRARY").constData());
    std::printf("%d lines of history, %zu width steps: median %.2f ms, longest %.2f ms\n", kLines, all.columns.size(),
                median(all.columns), worstColumns);
    std::printf("%zu height-only steps: median %.2f ms, longest %.2f ms\n", all.rowsOnly.size(), median(all.rowsOnly),
                worstRows);
    std::printf("goal: no step over 16 ms -> %s\n", std::max(worstColumns, worstRows) < 16 ? "met" : "NOT met");
    return 0;
}

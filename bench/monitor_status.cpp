// The monitoring panel with 1,000 monitors, each sending a "monitor-status" message every
// 2 s (one round of 1,000 messages, in the monitors' order): the UI thread's time per message
// from its arrival to the panel painted again, and the rows painted for it. Then the history
// dialog on 2,880 points (24 hours of 30-second slots): the time to open it, painted.
// Goals: under 1 ms per message at the median, one row painted; the dialog under 100 ms.
// Usage: monitor_status [rounds, default 2]
#include "fake_cloud.h"
#include "features/monitoring/monitor_history_dialog.h"
#include "features/monitoring/monitoring_notifier.h"
#include "features/monitoring/monitoring_panel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QPaintEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

namespace {

constexpr int kMonitors = 1000;
constexpr int kPoints = 2880;

// Handling one event can post others, such as a layout that then asks for a paint, hence several
// passes. Deferred deletes are sent by name because processEvents leaves them waiting when no
// event loop is running.
void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// Rows of the list's viewport painted since the last reset (its paint events' height in rows).
class PaintedRows : public QObject {
public:
    // rowHeight is a divisor, so it must come from a list that already has a row.
    PaintedRows(QWidget *viewport, int rowHeight) : _viewport(viewport), _rowHeight(rowHeight)
    {
        viewport->installEventFilter(this);
    }
    void reset() { _painted = {}; }
    // Measured from the top of the highest painted part to the bottom of the lowest, so rows 2 and
    // 5 painted alone count as 4. A message that paints nothing gives 0.
    double rows() const { return double(_painted.boundingRect().height()) / _rowHeight; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The regions are united, so a row painted twice between resets counts once.
        if (watched == _viewport && event->type() == QEvent::Paint)
            _painted += static_cast<QPaintEvent *>(event)->region();
        // False passes the event on; true would swallow the paint that is being measured.
        return false;
    }

private:
    QWidget *_viewport;
    int _rowHeight;
    QRegion _painted;
};

QJsonObject monitorJson(int id, int round)
{
    // Moves by 13 modulo 100 each round, so every message carries a new value for its monitor: id
    // 3 has 34 in round 1 and 47 in round 2.
    const double cpu = (id * 7 + round * 13) % 100;
    return {{"id", id},
            {"host_id", id},
            {"status", round % 5 == 4 ? "stale" : "online"},
            {"started_by_user_id", 1},
            {"last_heartbeat_at", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
            {"last_metrics", QJsonObject{{"cpu", QJsonObject{{"usage_percent", cpu}}},
                                         {"ram", QJsonObject{{"usage_percent", 40 + round % 3}}},
                                         {"disk", QJsonArray{QJsonObject{{"usage_percent", 71}}}}}},
            {"host", QJsonObject{{"label", QStringLiteral("host-%1").arg(id)}, {"hostname", "10.0.0.1"}}}};
}

// Takes a copy, so the caller's order stays as it was. The list must not be empty; an even count
// gives the upper of the two middle values.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    // Must be set before the QApplication is made, which is when Qt picks its platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;
    HostsFixture f;
    MonitoringNotifier &monitoring = containerMonitoring(*f.container);
    // Round 0 fills the state before the panel exists, so the timed messages update known monitors
    // and don't add new ones.
    for (int id = 1; id <= kMonitors; ++id)
        monitoring.applyMonitorStatus({{"monitor", monitorJson(id, 0)}});
    QWidget window;
    window.resize(1280, 800);
    auto *box = new QVBoxLayout(&window);
    // The layout hands the panel to the window, which deletes it.
    auto *panel = new MonitoringPanel({monitoring, f.container->authProvider(), f.container->settingsProvider()});
    box->addWidget(panel);
    window.show();
    // Gets the first full paint out of the way before anything is counted.
    settle();
    PaintedRows painted(panel->view()->viewport(), panel->view()->sizeHintForRow(0));

    QList<double> times;
    QList<double> rows;
    QElapsedTimer clock;
    for (int round = 1; round <= rounds; ++round) {
        for (int id = 1; id <= kMonitors; ++id) {
            // Built before the clock starts, so making the JSON is not part of the time.
            const QJsonObject message{{"type", "monitor-status"}, {"monitor", monitorJson(id, round)}};
            painted.reset();
            clock.start();
            monitoring.applyMonitorStatus(message);
            // Inside the timed stretch because a widget's update only schedules the paint; this is
            // where it happens.
            settle();
            times.append(double(clock.nsecsElapsed()) / 1e6);
            rows.append(painted.rows());
        }
    }
    QList<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    // The p99 is read by index from the sorted copy: of 2,000 messages, element 1,980.
    std::printf("%d monitors, %d messages: per message median %.3f ms  p99 %.3f ms  max %.3f ms;"
                "  rows painted: median %.1f  max %.1f\n",
                kMonitors, int(times.size()), median(times), sorted[int(sorted.size() * 0.99)], sorted.last(),
                median(rows), *std::max_element(rows.begin(), rows.end()));

    QList<MonitorHistoryPoint> history;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Oldest first: point 0 lies 30 * 2,880 = 86,400 s back, the last one 30 s.
    for (int i = 0; i < kPoints; ++i)
        history.append({i, QStringLiteral("online"), monitorJson(1, i).value("last_metrics").toObject(),
                        now.addSecs(-30 * (kPoints - i)).toString(Qt::ISODate)});
    QList<double> opens;
    // Five openings, so the median is the third fastest.
    for (int i = 0; i < 5; ++i) {
        clock.start();
        auto *dialog = new MonitorHistoryDialog({monitoring, f.container->authProvider(), f.container->settingsProvider()},
                                                monitoring.state().monitors.first(), history, &window);
        dialog->show();
        settle();
        opens.append(double(clock.nsecsElapsed()) / 1e6);
        // Deleted after the time is taken, and settled again, so the next opening starts without
        // the previous dialog or its leftover events.
        delete dialog;
        settle();
    }
    std::printf("history dialog on %d points: open and paint median %.1f ms  max %.1f ms\n", kPoints, median(opens),
                *std::max_element(opens.begin(), opens.end()));
    return 0;
}

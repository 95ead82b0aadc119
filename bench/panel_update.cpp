// The hosts panel with 1,000 and 10,000 hosts in eleven groups, scrolled halfway: the time
// from the hosts list's change to the panel painted again when one host is renamed, the
// share of the window painted for it, and the memory the loaded panel and its list take per
// host. Goal: under 16 ms per change at 10,000 hosts. Usage: panel_update [changes per size,
// default 5]
#include "fake_cloud.h"
#include "features/hosts/hosts_panel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr int kGroups = 10;

qint64 residentBytes()
{
    FILE *statm = std::fopen("/proc/self/statm", "r");
    long size = 0;
    long resident = 0;
    if (statm) {
        if (std::fscanf(statm, "%ld %ld", &size, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return qint64(resident) * sysconf(_SC_PAGESIZE);
}

// Runs what the change left to do, the window's pending paint included (as the event
// loop would, painting only what was marked for it).
void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// The part of the window painted since the last reset, from every widget's paint events.
class PaintedArea : public QObject {
public:
    explicit PaintedArea(QWidget &window) : _window(window) { qApp->installEventFilter(this); }

    void reset() { _painted = {}; }
    double share() const
    {
        qint64 area = 0;
        for (const QRect &rect : _painted)
            area += qint64(rect.width()) * rect.height();
        return double(area) / (qint64(_window.width()) * _window.height());
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            if (widget->window() == &_window)
                _painted += static_cast<QPaintEvent *>(event)->region().translated(widget->mapTo(&_window, QPoint()))
                            & _window.rect();
        }
        return false;
    }

private:
    QWidget &_window;
    QRegion _painted;
};

void run(int count, int changes)
{
    HostsFixture f;
    QList<qint64> groups;
    for (int g = 0; g < kGroups; ++g)
        groups.append(f.cloud.add(QStringLiteral("/hosts/groups"), {{"name", QStringLiteral("group %1").arg(g)}}));
    QList<qint64> hosts;
    for (int i = 0; i < count; ++i) {
        QJsonObject record{{"label", QStringLiteral("host-%1").arg(i)},
                           {"hostname", QStringLiteral("10.%1.%2.%3").arg(i / 65536).arg(i / 256 % 256).arg(i % 256)},
                           {"username", "ops"},
                           {"port", 22},
                           {"remote_os", i % 3 ? "linux" : "darwin"}};
        if (i % (kGroups + 1) != kGroups)
            record.insert("group_id", groups[i % (kGroups + 1)]);
        hosts.append(f.cloud.add(QStringLiteral("/hosts"), record));
    }
    QWidget window;
    window.resize(1280, 800);
    auto *box = new QVBoxLayout(&window);
    window.show();
    settle();
    PaintedArea painted(window);

    QElapsedTimer clock;
    qint64 changedAt = 0;
    QObject::connect(&f.lists().hosts(), &Notifier::changed, &window, [&] { changedAt = clock.nsecsElapsed(); });
    const qint64 before = residentBytes();
    auto *panel = new HostsPanel(f.dependencies());
    box->addWidget(panel);
    clock.start();
    waitUntil([&] { return f.lists().hosts().state().size() == count && f.lists().groups().state().size() == kGroups; });
    settle();
    const double loadMs = double(clock.nsecsElapsed()) / 1e6;
    const qint64 after = residentBytes();

    // Halfway down, so a panel that loses its place shows it; the hosts renamed are the ones
    // in sight there.
    RecordListView *view = panel->view();
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2);
    settle();
    QList<qint64> inSight;
    for (int row = view->indexAt(view->viewport()->rect().center()).row();
         row >= 0 && row < view->records().rowCount() && inSight.size() < changes; ++row)
        if (const QString key = view->records().entry(row).key; key.startsWith(QLatin1String("host:")))
            inSight.append(key.mid(5).toLongLong());

    QList<double> times;
    QList<double> shares;
    for (int c = 0; c < changes; ++c) {
        painted.reset();
        const qint64 id = inSight.value(c, hosts[count / 2 + c]);
        QJsonObject record = f.cloud.record(QStringLiteral("/hosts"), id);
        record.insert("label", QStringLiteral("renamed-%1").arg(c));
        for (QJsonObject &held : f.cloud.records[QStringLiteral("/hosts")])
            if (held.value("id").toInteger() == id)
                held = record;
        runTask(f.lists().hosts().fetch());
        settle();
        times.append(double(clock.nsecsElapsed() - changedAt) / 1e6);
        shares.append(painted.share());
    }
    std::sort(times.begin(), times.end());
    std::sort(shares.begin(), shares.end());
    std::printf("%6d hosts  load %9.1f ms  change: median %9.2f ms  max %9.2f ms  painted %5.1f%% of the window"
                "  memory %6.1f KiB/host\n",
                count, loadMs, times[times.size() / 2], times.last(), 100.0 * shares[shares.size() / 2],
                double(after - before) / 1024.0 / count);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int changes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    for (int count : {1000, 10000})
        run(count, changes);
    return 0;
}

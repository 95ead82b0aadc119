// The hosts panel with 1,000 and 10,000 hosts in eleven groups, scrolled halfway, one host
// renamed through the app at a time: the time from the rename's reply to the panel painted
// again (the whole list fetched again in between, as after every write), the longest the
// UI thread was held within it, the share of the window painted for it, and the memory the
// loaded panel and its list take per host. The cloud runs on a thread of its own, as the
// real one is a process of its own. Goal: under 16 ms per change at 10,000 hosts. Usage:
// panel_update [changes per size, default 5]
#include "fake_cloud.h"
#include "features/hosts/hosts_panel.h"

#include <QApplication>
#include <QPaintEvent>
#include <QScrollBar>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <chrono>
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

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A FakeCloud made and answering on a thread of its own; when it answered the last PUT.
class CloudThread {
public:
    CloudThread()
    {
        _thread.start();
        _context.moveToThread(&_thread);
        inThread([this] {
            cloud = new FakeCloud;
            const auto answer = cloud->http.handler;
            cloud->http.handler = [this, answer](const HttpResponder::Request &request) {
                HttpResponder::Answer answered = answer(request);
                if (request.method == "PUT")
                    putAnsweredNs = nowNs();
                return answered;
            };
        });
    }
    ~CloudThread()
    {
        inThread([this] { delete cloud; });
        _thread.quit();
        _thread.wait();
    }
    void inThread(const std::function<void()> &work) { QMetaObject::invokeMethod(&_context, work, Qt::BlockingQueuedConnection); }

    FakeCloud *cloud = nullptr;
    std::atomic<qint64> putAnsweredNs{0};

private:
    QThread _thread;
    QObject _context;
};

// The hosts fixture's container and vault, on the threaded cloud.
struct Fixture {
    explicit Fixture(const QString &apiUrl)
    {
        AppDependencies dependencies;
        dependencies.apiUrl = apiUrl;
        dependencies.preferences = std::make_unique<MemoryPreferenceStore>();
        dependencies.secureStore = std::make_unique<MemorySecureStore>();
        container = std::make_unique<AppContainer>(std::move(dependencies));
        SodiumCryptoService *crypto = runTask(container->sodiumCryptoProvider().get());
        container->vaultProvider().unlock(crypto->randomBoxKeyPair());
    }
    AccountLists &lists() { return container->accountListsProvider(); }

    std::unique_ptr<AppContainer> container;
};

// The longest the UI thread went without turning its event loop, from a 1 ms probe.
class StallProbe : public QObject {
public:
    StallProbe()
    {
        _timer.setTimerType(Qt::PreciseTimer);
        _timer.setInterval(1);
        connect(&_timer, &QTimer::timeout, this, [this] {
            const qint64 now = nowNs();
            _ticks.append(now);
        });
        _timer.start();
    }
    // The longest gap between turns from `from` to `to`, the edges counted.
    double longestMs(qint64 from, qint64 to) const
    {
        qint64 last = from;
        qint64 longest = 0;
        for (const qint64 tick : _ticks) {
            if (tick <= from)
                continue;
            if (tick > to)
                break;
            longest = std::max(longest, tick - last);
            last = tick;
        }
        return double(std::max(longest, to - last)) / 1e6;
    }
    void reset() { _ticks.clear(); }

private:
    QTimer _timer;
    QList<qint64> _ticks;
};

void run(int count, int changes)
{
    CloudThread cloudThread;
    QList<qint64> groups;
    QList<qint64> hosts;
    QList<QJsonObject> records;
    cloudThread.inThread([&] {
        FakeCloud &cloud = *cloudThread.cloud;
        for (int g = 0; g < kGroups; ++g)
            groups.append(cloud.add(QStringLiteral("/hosts/groups"), {{"name", QStringLiteral("group %1").arg(g)}}));
        for (int i = 0; i < count; ++i) {
            QJsonObject record{{"label", QStringLiteral("host-%1").arg(i)},
                               {"hostname", QStringLiteral("10.%1.%2.%3").arg(i / 65536).arg(i / 256 % 256).arg(i % 256)},
                               {"username", "ops"},
                               {"port", 22},
                               {"remote_os", i % 3 ? "linux" : "darwin"}};
            if (i % (kGroups + 1) != kGroups)
                record.insert("group_id", groups[i % (kGroups + 1)]);
            hosts.append(cloud.add(QStringLiteral("/hosts"), record));
            records.append(cloud.records[QStringLiteral("/hosts")].last());
        }
    });
    Fixture f(cloudThread.cloud->apiUrl());
    QWidget window;
    window.resize(1280, 800);
    auto *box = new QVBoxLayout(&window);
    window.show();
    settle();
    PaintedArea painted(window);

    const qint64 before = residentBytes();
    const qint64 loadStart = nowNs();
    auto *panel = new HostsPanel(hostsDependencies(*f.container));
    box->addWidget(panel);
    waitUntil([&] { return f.lists().hosts().state().size() == count && f.lists().groups().state().size() == kGroups; });
    settle();
    const double loadMs = double(nowNs() - loadStart) / 1e6;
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

    StallProbe probe;
    QList<double> times;
    QList<double> stalls;
    QList<double> shares;
    for (int c = 0; c < changes; ++c) {
        const qint64 id = inSight.value(c, hosts[count / 2 + c]);
        QJsonObject record = records.at(hosts.indexOf(id));
        record.remove("id");
        record.insert("label", QStringLiteral("renamed-%1").arg(c));
        const QString label = record.value("label").toString();
        settle();
        painted.reset();
        probe.reset();
        runTask(f.lists().hosts().update(id, record));
        settle();
        const qint64 end = nowNs();
        const qint64 start = cloudThread.putAnsweredNs.load();
        const auto &state = f.lists().hosts().state();
        if (std::none_of(state.cbegin(), state.cend(), [&](const Host &host) { return host.label == label; })) {
            std::fprintf(stderr, "the rename did not arrive\n");
            std::exit(1);
        }
        times.append(double(end - start) / 1e6);
        stalls.append(probe.longestMs(start, end));
        shares.append(painted.share());
    }
    std::sort(times.begin(), times.end());
    std::sort(stalls.begin(), stalls.end());
    std::sort(shares.begin(), shares.end());
    std::printf("%6d hosts  load %9.1f ms  reply to painted: median %7.2f ms  max %7.2f ms  UI thread held: median %6.2f ms"
                "  max %6.2f ms  painted %5.1f%% of the window  memory %6.1f KiB/host\n",
                count, loadMs, times[times.size() / 2], times.last(), stalls[stalls.size() / 2], stalls.last(),
                100.0 * shares[shares.size() / 2], double(after - before) / 1024.0 / count);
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

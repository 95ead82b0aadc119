/*
 * Shows the monitors as a list of rows and opens a monitor's history or stops it on request.
 * Changes of the monitoring or sign-in state lead to render, which draws the empty view, updates
 * changed rows in place or rebuilds the list. Rows are tied to monitors by a key holding the id,
 * and clicks look the monitor up again in the current state. What was last drawn is kept in
 * _shown, which must match the visible rows for the comparison to work. History and stop run as
 * tasks and report failures as toasts.
 */
#include "features/monitoring/monitoring_panel.h"

#include "config/theme.h"
#include "features/monitoring/monitor_history_dialog.h"
#include "features/monitoring/monitor_values.h"
#include "features/monitoring/monitoring_notifier.h"
#include "host_keys/host_key_dialog.h"
#include "l10n/failure_text.h"
#include "l10n/localization_scope.h"
#include "session/auth_notifier.h"
#include "settings/navigation.h"
#include "settings/settings_notifier.h"
#include "ui/app_toast.h"
#include "ui/confirm_dialog.h"
#include "ui/panel_items.h"

#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString kMonitorKeyPrefix = QStringLiteral("monitor:");
// The ages are shown in whole minutes at the finest, so a row lags by about half a minute at most.
constexpr int kHeartbeatAgeRefreshMs = 30000;

QColor statusColor(const QString &status)
{
    // Compared exactly: another spelling takes the accent colour.
    if (status == QLatin1String("online"))
        return QColor(QStringLiteral("#22C55E"));
    if (status == QLatin1String("stale"))
        return QColor(QStringLiteral("#F59E0B"));
    if (status == QLatin1String("offline"))
        return QColor(QStringLiteral("#EF4444"));
    // Statuses without a colour of their own, "starting" among them, end here.
    return brand::kAccent;
}

// A missing value still gives a tag, with "-" in place of the number, so a row keeps its three
// tags.
RecordTag metricTag(const QString &label, std::optional<double> value)
{
    return {label + QLatin1Char(' ') + monitor_values::rowPercentLabel(value), QColor(QStringLiteral("#64748B")), false};
}

} // namespace

MonitoringPanel::MonitoringPanel(MonitoringDependencies dependencies, QWidget *parent)
    : RecordPanel(parent), _d(dependencies)
{
    setObjectName(QStringLiteral("monitoringPanel"));
    connect(&_d.monitoring, &Notifier::changed, this, &MonitoringPanel::render);
    connect(&_d.auth, &Notifier::changed, this, &MonitoringPanel::render);
    // The key is resolved at the moment of the click; when the monitor has been removed since the
    // row was drawn, nothing happens.
    connect(view(), &RecordListView::recordActivated, this, [this](const QString &key) {
        if (const auto monitor = monitorOf(key))
            showHistory(*monitor);
    });
    connect(view(), &RecordListView::actionTriggered, this, [this](const QString &key) {
        if (const auto monitor = monitorOf(key))
            showHistory(*monitor);
    });
    connect(view(), &RecordListView::menuRequested, this, [this](const QString &key, QPoint position) {
        if (const auto monitor = monitorOf(key))
            _tasks.start(showContextMenu(this, position, menuItems(*monitor)), QStringLiteral("monitoring"),
                         QStringLiteral("monitoring.contextMenu"));
    });
    // A new language changes the words but not the monitors, so a plain render would find the rows
    // unchanged and keep the old texts.
    followLocale(this, [this] { renderAll(); });
    // The rows' "last heartbeat" ages move on without a message.
    auto *ages = new QTimer(this);
    ages->setInterval(kHeartbeatAgeRefreshMs);
    // Needs the full render for the same reason: time passing alters no monitor, and the row
    // comparison would skip them.
    connect(ages, &QTimer::timeout, this, &MonitoringPanel::renderAll);
    ages->start();
    // The panel does not show a failure of its first load; the state keeps it.
    _tasks.start(_d.monitoring.fetch(), QStringLiteral("monitoring"), QStringLiteral("monitoring.fetch"));
}

// Builds a row from its arguments and the current language. The time is passed in so that the rows
// of one pass are aged against the same moment.
RecordEntry MonitoringPanel::entryFor(const HostMonitor &monitor, bool busy, const QDateTime &now)
{
    const AppLocalizations &t = l10n();
    RecordEntry entry;
    entry.key = kMonitorKeyPrefix + QString::number(monitor.id);
    entry.icon = LineIcon::Activity;
    entry.iconColor = statusColor(monitor.status);
    entry.dot = statusColor(monitor.status);
    entry.status = monitor_values::statusText(monitor.status);
    entry.title = monitor_values::rowTitle(monitor);
    entry.subtitle = t.monitorRowSubtitle(monitor_values::statusText(monitor.status),
                                          monitor_values::heartbeatLabel(monitor.lastHeartbeatAt, now));
    // Without a last report the empty object makes the disk tag show "-".
    const QJsonObject metrics = monitor.lastMetrics.value_or(QJsonObject());
    entry.badges = {metricTag(t.cpu(), monitor.metricPercent(QStringLiteral("cpu"))),
                    metricTag(t.ram(), monitor.metricPercent(QStringLiteral("ram"))),
                    metricTag(t.disk(), monitor_values::metricPercent(metrics, QStringLiteral("disk")))};
    // The history button is disabled while this monitor is being stopped.
    entry.action = RecordAction{LineIcon::Activity, brand::kAccent, t.history(), !busy};
    return entry;
}

// Takes one of three ways: the empty view when there are no monitors, single-row updates when ids
// and order are unchanged, or a rebuild of the list.
void MonitoringPanel::render()
{
    const MonitoringState &state = _d.monitoring.state();
    if (state.monitors.isEmpty()) {
        // The list gives way to the empty view, so the record of drawn rows must go too. When
        // monitors come back the sizes differ, and the list is built again.
        _shown.clear();
        auto *empty = new QWidget;
        empty->setObjectName(QStringLiteral("monitoringEmpty"));
        auto *column = new QVBoxLayout(empty);
        column->addStretch(1);
        if (state.loading) {
            auto *progress = new QProgressBar;
            // A range of 0 to 0 makes Qt show a moving bar without a percentage.
            progress->setRange(0, 0);
            progress->setMaximumWidth(160);
            column->addWidget(progress, 0, Qt::AlignHCenter);
        } else {
            column->addWidget(makeIconLabel(LineIcon::Activity, palette().color(QPalette::PlaceholderText), 40), 0,
                              Qt::AlignHCenter);
            column->addWidget(makeEmptyText(l10n().noMonitorsYet()));
            column->addWidget(makeEmptyText(l10n().monitoringEmptyHint()));
        }
        column->addStretch(2);
        showInstead(empty);
        return;
    }
    view()->setGrid(false);
    const QDateTime now = QDateTime::currentDateTime();
    // The sizes are compared first because std::equal reads as many monitors as there are shown
    // rows. Only ids count here: [1, 2] against [2, 1] forces a rebuild, while a new status on
    // monitor 1 does not.
    const bool sameRows = !_renderAll && _shown.size() == state.monitors.size()
        && std::equal(_shown.begin(), _shown.end(), state.monitors.begin(),
                      [](const ShownRow &shown, const HostMonitor &monitor) { return shown.monitor.id == monitor.id; });
    if (sameRows) {
        for (int row = 0; row < _shown.size(); ++row) {
            const HostMonitor &monitor = state.monitors[row];
            // With no stop running the optional is empty and equals no id, so no row is busy.
            const bool busy = state.busyMonitorId == monitor.id;
            // The busy mark lives in the state and not in the monitor, so it is compared
            // separately; otherwise the button would not follow a stop.
            if (busy == _shown[row].busy && monitor == _shown[row].monitor)
                continue;
            // Recorded together with the new entry, so that the next pass compares against what
            // the row now shows.
            _shown[row] = {monitor, busy};
            view()->records().setEntry(row, entryFor(monitor, busy, now));
        }
        return;
    }
    // Reset only when the rows are rebuilt; a full render asked for while the list is empty stays
    // pending until there are rows.
    _renderAll = false;
    _shown.clear();
    QList<RecordEntry> entries;
    for (const HostMonitor &monitor : state.monitors) {
        const bool busy = state.busyMonitorId == monitor.id;
        _shown.append({monitor, busy});
        entries.append(entryFor(monitor, busy, now));
    }
    showRecords(std::move(entries));
}

void MonitoringPanel::renderAll()
{
    // The flag makes render skip the row comparison, which forces every entry to be made anew.
    _renderAll = true;
    render();
}

std::optional<HostMonitor> MonitoringPanel::monitorOf(const QString &key) const
{
    if (!key.startsWith(kMonitorKeyPrefix))
        return std::nullopt;
    // "monitor:42" without its 8-character prefix gives id 42. The result is a copy of the current
    // monitor, or none when it has left the list.
    return _d.monitoring.state().monitorById(key.mid(kMonitorKeyPrefix.size()).toLongLong());
}

// Tests the starter's id against the signed-in user; with nobody signed in the answer is no.
bool MonitoringPanel::canStop(const HostMonitor &monitor) const
{
    const std::optional<User> &user = _d.auth.state().user;
    return user && monitor.startedByUserId == user->id;
}

// The entries hold their own copy of the monitor, so they stay valid when the list changes while
// the menu is open. Rights and the busy mark are read when the menu is built.
QList<ContextMenuItem> MonitoringPanel::menuItems(const HostMonitor &monitor)
{
    QList<ContextMenuItem> items{{l10n().history(), [this, monitor] { showHistory(monitor); }}};
    if (canStop(monitor)) {
        const bool busy = _d.monitoring.state().busyMonitorId == monitor.id;
        items.append(ContextMenuItem::divider());
        items.append({l10n().deleteMonitor(),
                      [this, monitor] {
                          _tasks.start(stopTask(monitor), QStringLiteral("monitoring"), QStringLiteral("monitoring.stop"));
                      },
                      true, false, !busy});
    }
    return items;
}

void MonitoringPanel::showHistory(const HostMonitor &monitor)
{
    _tasks.start(historyTask(monitor), QStringLiteral("monitoring"), QStringLiteral("monitoring.history"));
}

// The monitor is taken by value because a coroutine outlives the call: a reference could dangle
// after the first wait.
QCoro::Task<> MonitoringPanel::historyTask(HostMonitor monitor)
{
    const TaskScope::Guard guard = _tasks.guard();
    QList<MonitorHistoryPoint> history;
    try {
        history = co_await guard(_d.monitoring.fetchHistory(monitor.id));
    } catch (const std::exception &failure) {
        // Left silent, the button would seem to do nothing.
        AppToast::error(this, _d.settings.state(), failureText(failure));
        co_return;
    }
    // The dialog is opened only after the history has arrived, so a failed request shows a toast
    // and no empty window. It deletes itself when closed, or goes with the panel as its parent.
    auto *dialog = new MonitorHistoryDialog(_d, monitor, std::move(history), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

// Asks for confirmation before anything is sent; declining ends the task with the monitor
// unchanged. The monitor is a copy here too, so its id stays the confirmed one.
QCoro::Task<> MonitoringPanel::stopTask(HostMonitor monitor)
{
    const TaskScope::Guard guard = _tasks.guard();
    // The general wording stands in only when the monitor carries no host summary.
    const QString host = monitor.host ? monitor.host->label : l10n().thisHost();
    const bool confirmed = co_await guard(askConfirm(this, l10n().stopMonitoringHostConfirm(host), l10n().stop()));
    if (!confirmed)
        co_return;
    try {
        const HostKeyPrompter askHostKey = hostKeyDialogPrompter(this);
        // Covers the cloud request and the agent's removal. As the monitor leaves the list between
        // the two, an error toast can appear after its row has already gone.
        co_await guard(_d.monitoring.stopMonitor(monitor.id, askHostKey));
    } catch (const std::exception &failure) {
        AppToast::error(this, _d.settings.state(), failureText(failure));
    }
}

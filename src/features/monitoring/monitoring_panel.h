#pragma once

#include "core/task_scope.h"
#include "features/monitoring/host_monitor.h"
#include "features/monitoring/monitoring_dependencies.h"
#include "ui/context_menu.h"
#include "ui/record_panel.h"

// The monitoring view: one row per monitor with its status dot, last heartbeat and CPU,
// RAM and disk use, on the record list's model (a "monitor-status" message changes one
// row). Enter or the row's button opens the history; the row's menu also stops the
// monitor, for the user who started it.
class MonitoringPanel : public RecordPanel {
    Q_OBJECT
public:
    explicit MonitoringPanel(MonitoringDependencies dependencies, QWidget *parent = nullptr);

    // The row's entry as the list shows it; `now` dates the heartbeat.
    static RecordEntry entryFor(const HostMonitor &monitor, bool busy, const QDateTime &now);

private:
    // A row for each monitor; a change of monitors in place (a status message) makes only
    // the changed rows again.
    void render();
    // Every row made again: texts in another language, heartbeat ages moved on.
    void renderAll();
    std::optional<HostMonitor> monitorOf(const QString &key) const;
    bool canStop(const HostMonitor &monitor) const;
    QList<ContextMenuItem> menuItems(const HostMonitor &monitor);
    void showHistory(const HostMonitor &monitor);
    QCoro::Task<> historyTask(HostMonitor monitor);
    QCoro::Task<> stopTask(HostMonitor monitor);

    struct ShownRow {
        HostMonitor monitor;
        bool busy;
    };

    MonitoringDependencies _d;
    // What each row shows now, in the list's order.
    QList<ShownRow> _shown;
    bool _renderAll = true;
    TaskScope _tasks;
};

#pragma once

#include "features/monitoring/host_monitor.h"
#include "features/monitoring/monitoring_dependencies.h"

#include <QDialog>

class MetricGauge;
class UptimeTimeline;

// A monitor's history: CPU, RAM and disk gauges that follow the live monitor's
// "monitor-status" updates while open, the 24-hour uptime timeline, and the data dialog.
class MonitorHistoryDialog : public QDialog {
    Q_OBJECT
public:
    MonitorHistoryDialog(MonitoringDependencies dependencies, HostMonitor monitor, QList<MonitorHistoryPoint> history,
                         QWidget *parent = nullptr);

    MetricGauge *gauge(const QString &key) const;
    UptimeTimeline *timeline() const { return _timeline; }
    // The host label of the title and the data dialog.
    QString hostLabel() const;

private:
    void follow();
    void openData();

    MonitoringDependencies _d;
    HostMonitor _monitor;
    QList<MonitorHistoryPoint> _history;
    QJsonObject _latest;
    QList<MetricGauge *> _gauges;
    UptimeTimeline *_timeline;
};

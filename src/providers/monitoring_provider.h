#pragma once

#include "core/notifier.h"
#include "models/host_monitor.h"

#include <QList>
#include <optional>
#include <qcoro/qcorotask.h>

class ApiService;
struct Host;

struct MonitoringState {
    QList<HostMonitor> monitors;
    bool loading = false;
    bool monitoringEnabled = false;
    std::optional<qint64> busyHostId;
    std::optional<qint64> busyMonitorId;
    bool canManageSettings = false;
    std::optional<QString> error;

    std::optional<HostMonitor> monitorForHost(qint64 hostId) const;
    // By id first, then by hostname (trimmed, any case) where the networks agree.
    std::optional<HostMonitor> monitorForHostEndpoint(const Host &host) const;

    bool operator==(const MonitoringState &) const = default;
};

// The account's host monitors ("/monitor/..."). A change never carries the error over:
// it is seen only until the next change.
class MonitoringNotifier : public StateNotifier<MonitoringState> {
    Q_OBJECT
public:
    explicit MonitoringNotifier(ApiService &api, QObject *parent = nullptr);

    // GET "/monitor/capability", then "/monitor/hosts" when monitoring is enabled. A failure
    // is kept as the state's error and passed on.
    QCoro::Task<> fetch();
    // A "monitor-status" message: its "monitor" object replaces the monitor of that id or
    // goes to the front.
    void applyMonitorStatus(const QJsonObject &message);
    void removeMonitor(qint64 monitorId);
    QCoro::Task<QList<MonitorHistoryPoint>> fetchHistory(qint64 monitorId);
    void clear();

private:
    MonitoringState changed(MonitoringState next) const;

    ApiService &_api;
    quint64 _generation = 0;
};

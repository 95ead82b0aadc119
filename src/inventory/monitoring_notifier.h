#pragma once

#include "core/notifier.h"
#include "inventory/host_monitor.h"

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
    // POST "/monitor/hosts/<host id>/start": the new monitor joins the list at once. Its
    // agent is not installed here (no install service yet), so it stays "starting". An
    // answer without an install token stops the monitor again and fails.
    QCoro::Task<HostMonitor> startMonitor(Host host);
    // POST "/monitor/hosts/<monitor id>/stop"; the monitor leaves the list.
    QCoro::Task<> stopMonitor(qint64 monitorId);
    void removeMonitor(qint64 monitorId);
    QCoro::Task<QList<MonitorHistoryPoint>> fetchHistory(qint64 monitorId);
    void clear();

private:
    MonitoringState changed(MonitoringState next) const;
    void upsert(const HostMonitor &monitor);
    // The failure's text as the state's error, and the busy marks cleared.
    void failed(const std::exception &failure);

    ApiService &_api;
    quint64 _generation = 0;
};

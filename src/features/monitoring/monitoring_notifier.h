#pragma once

#include "core/notifier.h"
#include "features/monitoring/host_monitor.h"
#include "host_keys/host_key_trust.h"

#include <QList>
#include <optional>
#include <qcoro/qcorotask.h>

class ApiService;
class MonitorAgentInstaller;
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
    std::optional<HostMonitor> monitorById(qint64 id) const;
    // By id first, then by hostname (trimmed, any case) where the networks agree.
    std::optional<HostMonitor> monitorForHostEndpoint(const Host &host) const;

    bool operator==(const MonitoringState &) const = default;
};

// The account's host monitors ("/monitor/..."). A change never carries the error over:
// it is seen only until the next change.
class MonitoringNotifier : public StateNotifier<MonitoringState> {
    Q_OBJECT
public:
    MonitoringNotifier(ApiService &api, MonitorAgentInstaller &installer, QObject *parent = nullptr);

    // GET "/monitor/capability", then "/monitor/hosts" when monitoring is enabled. A failure
    // is kept as the state's error and passed on. A load that ends after a newer one was
    // applied (or after clear) changes nothing.
    QCoro::Task<> fetch();
    // A "monitor-status" message: its "monitor" object replaces the monitor of that id or
    // goes to the front.
    void applyMonitorStatus(const QJsonObject &message);
    // POST "/monitor/hosts/<host id>/start": the new monitor joins the list at once and
    // its agent is installed; an answer without an install token, or an install that
    // fails, stops the monitor again and fails.
    QCoro::Task<HostMonitor> startMonitor(Host host, HostKeyPrompter askHostKey = {});
    // POST "/monitor/hosts/<monitor id>/stop"; the monitor leaves the list, then its agent
    // is removed from the host. Gives the layouts removed.
    QCoro::Task<QStringList> stopMonitor(qint64 monitorId, HostKeyPrompter askHostKey = {});
    void removeMonitor(qint64 monitorId);
    QCoro::Task<QList<MonitorHistoryPoint>> fetchHistory(qint64 monitorId);
    void clear();

private:
    MonitoringState changed(MonitoringState next) const;
    void upsert(const HostMonitor &monitor);
    // The failure's text as the state's error.
    void failed(const std::exception_ptr &failure);
    QCoro::Task<> deleteAfterFailedInstall(qint64 monitorId);

    ApiService &_api;
    MonitorAgentInstaller &_installer;
    quint64 _loadsStarted = 0;
    quint64 _newestApplied = 0;
};

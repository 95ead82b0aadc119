/*
 * Holds the account's monitors and changes them through cloud requests, pushed messages and the
 * agent's installer. Each change copies the current state, edits the copy and publishes it with
 * setState. Coroutines read the state again after waiting, since messages or other calls may have
 * changed it meanwhile. Loads are numbered so that late answers can't overwrite newer ones.
 * Starting and stopping mark the host or monitor as busy, talk to the cloud, then work on the host
 * over the installer, and clear the mark whether or not they succeed.
 */
#include "features/monitoring/monitoring_notifier.h"

#include "cloud/api_service.h"
#include "core/errors.h"
#include "core/failure_kind.h"
#include "core/json_read.h"
#include "features/monitoring/monitor_agent_installer.h"
#include "inventory/host.h"
#include "inventory/json_list.h"

#include <QJsonArray>

namespace {

// A blank hostname gives none, so two hosts without a name are not taken for the same one.
std::optional<QString> normalizedEndpoint(const QString &hostname)
{
    const QString endpoint = hostname.trimmed().toLower();
    return endpoint.isEmpty() ? std::nullopt : std::optional<QString>(endpoint);
}

} // namespace

std::optional<HostMonitor> MonitoringState::monitorForHost(qint64 hostId) const
{
    for (const HostMonitor &monitor : monitors) {
        if (monitor.hostId == hostId)
            return monitor;
    }
    return std::nullopt;
}

std::optional<HostMonitor> MonitoringState::monitorById(qint64 id) const
{
    for (const HostMonitor &monitor : monitors) {
        if (monitor.id == id)
            return monitor;
    }
    return std::nullopt;
}

std::optional<HostMonitor> MonitoringState::monitorForHostEndpoint(const Host &host) const
{
    if (auto byId = monitorForHost(host.id))
        return byId;
    const auto endpoint = normalizedEndpoint(host.hostname);
    if (!endpoint)
        return std::nullopt;
    for (const HostMonitor &monitor : monitors) {
        if (!monitor.host || normalizedEndpoint(monitor.host->hostname) != endpoint)
            continue;
        // A network missing on either side counts as agreeing; only two known, different networks
        // rule a monitor out. The first match in list order wins.
        if (!monitor.host->network || !host.network || *monitor.host->network == *host.network)
            return monitor;
    }
    return std::nullopt;
}

MonitoringNotifier::MonitoringNotifier(ApiService &api, MonitorAgentInstaller &installer, QObject *parent)
    : StateNotifier<MonitoringState>({}, parent), _api(api), _installer(installer)
{
}

// Drops the error from the given copy. Code that records an error starts from state() itself, as
// passing its result through here would wipe the text again.
MonitoringState MonitoringNotifier::changed(MonitoringState next) const
{
    next.error = std::nullopt;
    return next;
}

QCoro::Task<> MonitoringNotifier::fetch()
{
    // The number tells this load apart from others that overlap it, for the checks after the
    // waits.
    const quint64 load = ++_loadsStarted;
    MonitoringState loading = changed(state());
    loading.loading = true;
    setState(std::move(loading));
    try {
        const QJsonObject capability = co_await _api.get(QStringLiteral("/monitor/capability"));
        // Only a JSON true counts; a missing key, 1 or "true" leaves monitoring off, and the list
        // is then emptied without asking for the hosts.
        const bool enabled = capability.value(QStringLiteral("monitoring_enabled")) == QJsonValue(true);
        QList<HostMonitor> monitors;
        if (enabled) {
            const QJsonArray list = co_await _api.getList(QStringLiteral("/monitor/hosts"));
            monitors = readObjectElements<HostMonitor>(list);
        }
        // A load that started before the newest one applied would put older monitors back.
        if (load < _newestApplied)
            co_return;
        _newestApplied = load;
        // Built from the state as it is now, not from the copy made before the requests, so a busy
        // mark set meanwhile is kept.
        MonitoringState next = changed(state());
        next.monitors = std::move(monitors);
        // With loads 1 and 2 running, load 1 ending first is applied but loading stays true, as 1
        // is not 2. If load 2 ends first, loading turns false and load 1 is dropped later because
        // 1 < 2.
        next.loading = load != _loadsStarted;
        next.monitoringEnabled = enabled;
        next.canManageSettings = capability.value(QStringLiteral("can_manage_settings")) == QJsonValue(true);
        setState(std::move(next));
    } catch (const std::exception &failure) {
        // A load that was overtaken or cleared does not touch the state with its failure, but its
        // caller still gets the exception.
        if (load >= _newestApplied) {
            MonitoringState next = state();
            next.loading = false;
            next.error = errorMessage(failure);
            setState(std::move(next));
        }
        throw;
    }
}

void MonitoringNotifier::applyMonitorStatus(const QJsonObject &message)
{
    const QJsonValue value = message.value(QStringLiteral("monitor"));
    if (!value.isObject())
        return;
    upsert(HostMonitor::fromJson(value.toObject()));
}

// A known id is replaced in place, so its row keeps its position; repeated messages for one
// monitor add no duplicates.
void MonitoringNotifier::upsert(const HostMonitor &monitor)
{
    MonitoringState next = changed(state());
    const auto existing = std::find_if(next.monitors.begin(), next.monitors.end(),
                                       [&](const HostMonitor &m) { return m.id == monitor.id; });
    if (existing != next.monitors.end())
        *existing = monitor;
    else
        next.monitors.prepend(monitor);
    setState(std::move(next));
}

void MonitoringNotifier::failed(const std::exception_ptr &failure)
{
    MonitoringState next = state();
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &caught) {
        next.error = errorMessage(caught);
    }
    setState(std::move(next));
}

QCoro::Task<> MonitoringNotifier::deleteAfterFailedInstall(qint64 monitorId)
{
    try {
        co_await _api.post(QStringLiteral("/monitor/hosts/%1/stop").arg(monitorId), QJsonObject{});
    } catch (const std::exception &) {
        // The failure that made the monitor go is the one worth telling.
    }
    // Runs even when the stop request failed, so the monitor leaves the list either way until a
    // fetch or a message brings it back.
    removeMonitor(monitorId);
}

QCoro::Task<HostMonitor> MonitoringNotifier::startMonitor(Host host, HostKeyPrompter askHostKey)
{
    MonitoringState busy = changed(state());
    busy.busyHostId = host.id;
    setState(std::move(busy));
    // C++ does not allow co_await inside a catch handler, so the failure is kept here and the
    // cleanup runs after the try block. Whether created is set tells if the cloud has a monitor to
    // stop again.
    std::optional<HostMonitor> created;
    std::exception_ptr failure;
    try {
        const QJsonObject reply =
            co_await _api.post(QStringLiteral("/monitor/hosts/%1/start").arg(host.id), QJsonObject{});
        const QJsonValue value = reply.value(QStringLiteral("monitor"));
        if (!value.isObject())
            throw FormatError(FailureKind::CloudInvalidResponse, QStringLiteral("Invalid type of \"monitor\"."));
        created = HostMonitor::fromJson(value.toObject());
        // Added before the token is checked and the agent installed, so the monitor is in the list
        // during the slow SSH work.
        upsert(*created);
        // The token is the agent's alone: it is never shown, logged or kept.
        const QString token = reply.value(QStringLiteral("monitor_token")).toString();
        if (token.isEmpty())
            throw StateError(FailureKind::MonitorNoInstallToken, QStringLiteral("Backend did not return a monitor install token."));
        co_await _installer.installAndStart(host, created->id, token, askHostKey);
    } catch (const std::exception &) {
        failure = std::current_exception();
    }
    if (failure && created)
        co_await deleteAfterFailedInstall(created->id);
    if (failure)
        failed(failure);
    // Reached after success and failure alike; returning or throwing earlier would leave the host
    // marked busy.
    MonitoringState done = changed(state());
    done.busyHostId.reset();
    setState(std::move(done));
    if (failure)
        std::rethrow_exception(failure);
    // Always set here: each path that leaves it empty has a failure and has thrown above.
    co_return *created;
}

QCoro::Task<QStringList> MonitoringNotifier::stopMonitor(qint64 monitorId, HostKeyPrompter askHostKey)
{
    MonitoringState busy = changed(state());
    busy.busyMonitorId = monitorId;
    setState(std::move(busy));
    // Copied before the request, because the list may no longer hold the monitor once the answer
    // is in. It supplies the host's id when the answer has none.
    const std::optional<HostMonitor> known = state().monitorById(monitorId);
    QStringList removed;
    std::exception_ptr failure;
    try {
        const QJsonObject reply =
            co_await _api.post(QStringLiteral("/monitor/hosts/%1/stop").arg(monitorId), QJsonObject{});
        const qint64 stopped = json::optInt(reply, QStringLiteral("monitor_id")).value_or(monitorId);
        std::optional<qint64> hostId = json::optInt(reply, QStringLiteral("host_id"));
        if (!hostId && known)
            hostId = known->hostId;
        // Done before the uninstall, so the monitor is gone from the list even when the host can't
        // be reached; that failure is still passed on.
        removeMonitor(stopped);
        // Without a host id from the answer or the list there is no host to connect to, and the
        // result is an empty list.
        if (hostId)
            removed = co_await _installer.uninstall(*hostId, askHostKey);
    } catch (const std::exception &) {
        failure = std::current_exception();
    }
    if (failure)
        failed(failure);
    MonitoringState done = changed(state());
    done.busyMonitorId.reset();
    setState(std::move(done));
    if (failure)
        std::rethrow_exception(failure);
    co_return removed;
}

void MonitoringNotifier::removeMonitor(qint64 monitorId)
{
    MonitoringState next = changed(state());
    next.monitors.removeIf([monitorId](const HostMonitor &monitor) { return monitor.id == monitorId; });
    setState(std::move(next));
}

// Leaves the state alone: the points go to the caller, and so does a failure.
QCoro::Task<QList<MonitorHistoryPoint>> MonitoringNotifier::fetchHistory(qint64 monitorId)
{
    const QJsonArray list = co_await _api.getList(QStringLiteral("/monitor/hosts/%1/history").arg(monitorId));
    co_return readObjectElements<MonitorHistoryPoint>(list);
}

// Taking a new number and marking it as applied outdates every running load. After 3 loads both
// counters become 4, so load 3 is dropped as 3 < 4, while the next fetch gets 5 and applies.
void MonitoringNotifier::clear()
{
    // Loads still running belong to the account that went.
    _newestApplied = ++_loadsStarted;
    setState({});
}

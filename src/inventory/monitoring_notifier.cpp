/*
 * Holds the monitor list as one state value: an operation copies state(), edits the copy and hands
 * it to setState(). Copies made through changed() lose the old error, and failed() or the catch in
 * fetch() puts a new one in. The requests suspend, so each operation reads state() again after its
 * co_await rather than writing back a copy taken before it. Pushed messages and started monitors
 * both enter the list through upsert(). _generation lets clear() disown a fetch that is still
 * waiting.
 */
#include "inventory/monitoring_notifier.h"

#include "core/errors.h"
#include "core/json_read.h"
#include "inventory/host.h"
#include "inventory/json_list.h"
#include "cloud/api_service.h"

#include <QJsonArray>

namespace {

// A blank hostname gives nullopt, so it can match nothing. " Web1.Local " and "web1.local" both
// give "web1.local".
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
        // A network missing on either side counts as agreement. Only two known, different networks
        // rule the monitor out, and the search then goes on to the next one.
        if (!monitor.host->network || !host.network || *monitor.host->network == *host.network)
            return monitor;
    }
    return std::nullopt;
}

MonitoringNotifier::MonitoringNotifier(ApiService &api, QObject *parent)
    : StateNotifier<MonitoringState>({}, parent), _api(api)
{
}

MonitoringState MonitoringNotifier::changed(MonitoringState next) const
{
    next.error = std::nullopt;
    return next;
}

QCoro::Task<> MonitoringNotifier::fetch()
{
    // Remembered before the first suspension. Only clear() moves _generation, so a difference
    // later means the state was emptied meanwhile.
    const quint64 generation = _generation;
    MonitoringState loading = changed(state());
    loading.loading = true;
    setState(std::move(loading));
    try {
        const QJsonObject capability = co_await _api.get(QStringLiteral("/monitor/capability"));
        // Only a JSON true counts: a missing key, 1 or "true" all read as false.
        const bool enabled = capability.value(QStringLiteral("monitoring_enabled")) == QJsonValue(true);
        // Stays empty when monitoring is off, and then replaces the monitors held before.
        QList<HostMonitor> monitors;
        if (enabled) {
            const QJsonArray list = co_await _api.getList(QStringLiteral("/monitor/hosts"));
            monitors = readObjectElements<HostMonitor>(list);
        }
        if (generation != _generation)
            co_return;
        // Starts from the present state, so busy marks set during the requests survive.
        MonitoringState next = changed(state());
        next.monitors = std::move(monitors);
        next.loading = false;
        next.monitoringEnabled = enabled;
        next.canManageSettings = capability.value(QStringLiteral("can_manage_settings")) == QJsonValue(true);
        setState(std::move(next));
    } catch (const std::exception &failure) {
        // After clear() the failure is not written into the emptied state, but the caller still
        // gets it.
        if (generation == _generation) {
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

// A known id is replaced in place and keeps its position in the list.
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

void MonitoringNotifier::failed(const std::exception &failure)
{
    // Two states are set in turn: the first has the error with the busy marks still on, the second
    // has neither. Once this returns, state() holds no error, so it must be picked up from the
    // first.
    MonitoringState next = state();
    next.error = errorMessage(failure);
    setState(std::move(next));
    next = changed(state());
    next.busyHostId.reset();
    next.busyMonitorId.reset();
    setState(std::move(next));
}

QCoro::Task<HostMonitor> MonitoringNotifier::startMonitor(Host host)
{
    MonitoringState busy = changed(state());
    busy.busyHostId = host.id;
    setState(std::move(busy));
    try {
        const QJsonObject reply =
            co_await _api.post(QStringLiteral("/monitor/hosts/%1/start").arg(host.id), QJsonObject{});
        const QJsonValue value = reply.value(QStringLiteral("monitor"));
        if (!value.isObject())
            throw FormatError(QStringLiteral("Invalid type of \"monitor\"."));
        const HostMonitor monitor = HostMonitor::fromJson(value.toObject());
        // Listed before the token check, so the path without a token has to take it out again.
        upsert(monitor);
        // The token is the agent's alone: it is never shown, logged or kept.
        if (reply.value(QStringLiteral("monitor_token")).toString().isEmpty()) {
            try {
                co_await _api.post(QStringLiteral("/monitor/hosts/%1/stop").arg(monitor.id), QJsonObject{});
            } catch (const std::exception &) {
                // The missing token is the failure worth telling.
            }
            // Runs even when the stop request failed. The throw below then lands in the outer
            // catch, which calls failed() and passes it on.
            removeMonitor(monitor.id);
            throw StateError(QStringLiteral("Backend did not return a monitor install token."));
        }
        MonitoringState done = changed(state());
        done.busyHostId.reset();
        setState(std::move(done));
        co_return monitor;
    } catch (const std::exception &failure) {
        failed(failure);
        throw;
    }
}

QCoro::Task<> MonitoringNotifier::stopMonitor(qint64 monitorId)
{
    MonitoringState busy = changed(state());
    busy.busyMonitorId = monitorId;
    setState(std::move(busy));
    try {
        const QJsonObject reply =
            co_await _api.post(QStringLiteral("/monitor/hosts/%1/stop").arg(monitorId), QJsonObject{});
        // The id in the reply wins; without one, the id that was asked for is removed.
        removeMonitor(json::optInt(reply, QStringLiteral("monitor_id")).value_or(monitorId));
        MonitoringState done = changed(state());
        done.busyMonitorId.reset();
        setState(std::move(done));
    } catch (const std::exception &failure) {
        failed(failure);
        throw;
    }
}

void MonitoringNotifier::removeMonitor(qint64 monitorId)
{
    MonitoringState next = changed(state());
    next.monitors.removeIf([monitorId](const HostMonitor &monitor) { return monitor.id == monitorId; });
    setState(std::move(next));
}

// Leaves the state alone: points and failures go to the caller only.
QCoro::Task<QList<MonitorHistoryPoint>> MonitoringNotifier::fetchHistory(qint64 monitorId)
{
    const QJsonArray list = co_await _api.getList(QStringLiteral("/monitor/hosts/%1/history").arg(monitorId));
    co_return readObjectElements<MonitorHistoryPoint>(list);
}

void MonitoringNotifier::clear()
{
    // A waiting fetch now sees another generation and cannot refill the list. It need not reset
    // loading either, as the empty state already has it false.
    ++_generation;
    setState({});
}

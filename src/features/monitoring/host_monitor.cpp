/*
 * Turns the cloud's JSON for monitors and their history samples into value structs. Both readers
 * take each field on its own and put a default or an empty optional where it cannot be read, so a
 * partial record still gives a complete struct. Nested objects go through one helper, and a
 * percentage is looked up later in the stored metrics.
 */
#include "features/monitoring/host_monitor.h"

#include "core/json_read.h"

namespace {

std::optional<QJsonObject> objectOrNone(const QJsonObject &json, const QString &key)
{
    // A missing key, null, an array or plain text all give none; an empty object still counts as
    // an object.
    const QJsonValue value = json.value(key);
    return value.isObject() ? std::optional<QJsonObject>(value.toObject()) : std::nullopt;
}

} // namespace

HostMonitor HostMonitor::fromJson(const QJsonObject &json)
{
    HostMonitor monitor;
    monitor.id = json::optInt(json, QStringLiteral("id")).value_or(0);
    monitor.hostId = json::optInt(json, QStringLiteral("host_id")).value_or(0);
    monitor.status = json::optString(json, QStringLiteral("status")).value_or(monitor.status);
    monitor.lastHeartbeatAt = json::optString(json, QStringLiteral("last_heartbeat_at"));
    monitor.lastMetrics = objectOrNone(json, QStringLiteral("last_metrics"));
    monitor.startedByUserId = json::optInt(json, QStringLiteral("started_by_user_id"));
    if (const auto host = objectOrNone(json, QStringLiteral("host"))) {
        // Needs hostId from above: with "host_id" 7 and a host object without an id, the host gets
        // id 7.
        monitor.host = HostMonitorHost{json::optInt(*host, QStringLiteral("id")).value_or(monitor.hostId),
                                       json::optString(*host, QStringLiteral("label")).value_or(QString()),
                                       json::optString(*host, QStringLiteral("hostname")).value_or(QString()),
                                       json::optString(*host, QStringLiteral("network"))};
    }
    return monitor;
}

std::optional<double> HostMonitor::metricPercent(const QString &key) const
{
    if (!lastMetrics)
        return std::nullopt;
    const QJsonValue entry = lastMetrics->value(key);
    if (!entry.isObject())
        return std::nullopt;
    return json::optDouble(entry.toObject(), QStringLiteral("usage_percent"));
}

MonitorHistoryPoint MonitorHistoryPoint::fromJson(const QJsonObject &json)
{
    // Filled by position, so the order here must stay that of the struct's fields.
    return {json::optInt(json, QStringLiteral("id")).value_or(0), json::optString(json, QStringLiteral("status")),
            objectOrNone(json, QStringLiteral("metrics")).value_or(QJsonObject()),
            json::optString(json, QStringLiteral("received_at")).value_or(QString())};
}

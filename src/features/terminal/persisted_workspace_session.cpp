/*
 * Converts the record of a device-only tab to and from JSON. Reading accepts two spellings of some
 * keys and either a text or a number as creation time, while writing uses one spelling and always
 * a text. A record read in the other form is therefore normalized the next time it is saved.
 */
#include "features/terminal/persisted_workspace_session.h"

#include "core/json_read.h"

#include <QDateTime>
#include <QJsonValue>
#include <cmath>

namespace {

// Seconds between the Unix epoch and 2001-01-01 00:00:00 UTC, the epoch of records
// written by clients that store a reference-date number.
constexpr qint64 kReferenceDateOffset = 978307200;

// Null counts as missing, so a null "host_id" beside "hostID": 7 gives 7. With neither key present
// the result is undefined, which callers have to accept.
QJsonValue eitherKey(const QJsonObject &json, const char *key, const char *legacyKey)
{
    const QJsonValue value = json.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return json.value(QLatin1String(legacyKey));
    return value;
}

QString createdAtOf(const QJsonObject &json)
{
    const QJsonValue value = eitherKey(json, "created_at", "createdAt");
    if (value.isString() && !value.toString().isEmpty())
        return value.toString();
    // Numbers are seconds since 2001: 0 becomes 978307200000 ms and so "2001-01-01T00:00:00.000Z".
    // The finite check matters because llround has no defined result for infinity or NaN.
    if (value.isDouble() && std::isfinite(value.toDouble())) {
        const qint64 ms = std::llround((value.toDouble() + double(kReferenceDateOffset)) * 1000.0);
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
    }
    // With no usable time the moment of reading stands in, so reading the same record twice can
    // give different values.
    return QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
}

} // namespace

PersistedWorkspaceSession PersistedWorkspaceSession::fromJson(const QJsonObject &json)
{
    PersistedWorkspaceSession session;
    session.id = json::textOrNone(json, QStringLiteral("id")).value_or(QString());
    session.kind = json::textOrNone(json, QStringLiteral("kind")).value_or(QString());
    session.workspaceId = json::lenientInteger(eitherKey(json, "workspace_id", "workspaceID")).value_or(0);
    session.title = json::textOrNone(json, QStringLiteral("title")).value_or(QString());
    // Stays none when absent, whereas the workspace id above falls back to 0.
    session.hostId = json::lenientInteger(eitherKey(json, "host_id", "hostID"));
    session.label = json::textOrNone(json, QStringLiteral("label"));
    session.username = json::textOrNone(json, QStringLiteral("username"));
    session.hostname = json::textOrNone(json, QStringLiteral("hostname"));
    session.port = json::lenientInteger(json.value(QStringLiteral("port")));
    session.url = json::textOrNone(json, QStringLiteral("url"));
    session.createdAt = createdAtOf(json);
    return session;
}

QJsonObject PersistedWorkspaceSession::toJson() const
{
    QJsonObject json{{QStringLiteral("id"), id},
                     {QStringLiteral("kind"), kind},
                     {QStringLiteral("workspace_id"), workspaceId},
                     {QStringLiteral("title"), title}};
    // Tests for presence, not value, so an id of 0 is still written; the port below works the same
    // way.
    if (hostId)
        json.insert(QStringLiteral("host_id"), *hostId);
    // An empty text is left out just like a missing one, so the JSON does not tell the two apart.
    const auto putText = [&json](const char *key, const std::optional<QString> &value) {
        if (value && !value->isEmpty())
            json.insert(QLatin1String(key), *value);
    };
    putText("label", label);
    putText("username", username);
    putText("hostname", hostname);
    if (port)
        json.insert(QStringLiteral("port"), *port);
    putText("url", url);
    json.insert(QStringLiteral("created_at"), createdAt);
    return json;
}

/*
 * Converts a saved workspace session between JSON and its struct. Reading accepts two key
 * spellings, whole numbers written as text and two date forms, while toJson writes a single
 * spelling, so a record is normalized once it is read and saved again.
 */
#include "models/persisted_workspace_session.h"

#include "core/errors.h"

#include <QDateTime>
#include <QJsonValue>
#include <cmath>

namespace {

// Seconds between the Unix epoch and 2001-01-01 00:00:00 UTC, the epoch of records
// written by clients that store a reference-date number.
constexpr qint64 kReferenceDateOffset = 978307200;

// The second spelling counts only when the first is missing or null; a first value of the wrong
// type still wins.
QJsonValue eitherKey(const QJsonObject &json, const char *key, const char *legacyKey)
{
    const QJsonValue value = json.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return json.value(QLatin1String(legacyKey));
    return value;
}

// Never fails: 7.9 is cut to 7, the text " 42 " gives 42, and the text "4.2" gives nothing.
std::optional<qint64> lenientInt(const QJsonValue &value)
{
    if (value.isDouble() && std::isfinite(value.toDouble()))
        return static_cast<qint64>(std::trunc(value.toDouble()));
    if (value.isString()) {
        bool ok = false;
        const qint64 parsed = value.toString().trimmed().toLongLong(&ok);
        if (ok)
            return parsed;
    }
    return std::nullopt;
}

// Missing and null both give nothing, but another non-text value throws and so ends the whole
// fromJson.
std::optional<QString> optText(const QJsonObject &json, const char *key)
{
    const QJsonValue value = json.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw StateError(QStringLiteral("Invalid %1.").arg(QLatin1String(key)));
    return value.toString();
}

QString createdAtOf(const QJsonObject &json)
{
    const QJsonValue value = eitherKey(json, "created_at", "createdAt");
    if (value.isString() && !value.toString().isEmpty())
        return value.toString();
    if (value.isDouble() && std::isfinite(value.toDouble())) {
        // Moves the number to the Unix epoch and to milliseconds: 0.5 becomes 978307200500, half a
        // second into 2001.
        const qint64 ms = std::llround((value.toDouble() + double(kReferenceDateOffset)) * 1000.0);
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
    }
    // Without a usable date the moment of reading stands in, so reading the same record twice can
    // give different times.
    return QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
}

} // namespace

PersistedWorkspaceSession PersistedWorkspaceSession::fromJson(const QJsonObject &json)
{
    PersistedWorkspaceSession session;
    session.id = optText(json, "id").value_or(QString());
    session.kind = optText(json, "kind").value_or(QString());
    // A missing or unreadable workspace becomes 0, whereas hostId and port stay unset.
    session.workspaceId = lenientInt(eitherKey(json, "workspace_id", "workspaceID")).value_or(0);
    session.title = optText(json, "title").value_or(QString());
    session.hostId = lenientInt(eitherKey(json, "host_id", "hostID"));
    session.label = optText(json, "label");
    session.username = optText(json, "username");
    session.hostname = optText(json, "hostname");
    session.port = lenientInt(json.value(QStringLiteral("port")));
    session.url = optText(json, "url");
    session.createdAt = createdAtOf(json);
    return session;
}

QJsonObject PersistedWorkspaceSession::toJson() const
{
    QJsonObject json{{QStringLiteral("id"), id},
                     {QStringLiteral("kind"), kind},
                     {QStringLiteral("workspace_id"), workspaceId},
                     {QStringLiteral("title"), title}};
    if (hostId)
        json.insert(QStringLiteral("host_id"), *hostId);
    // Empty text is left out like missing text, so an empty label comes back as no label.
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

#include "cloud_context.h"
#include "cloud_routes.h"
#include "host_access.h"

#include <QDateTime>
#include <QJsonDocument>

namespace {

constexpr int kMaxEventTypeLength = 100;
constexpr int kMaxMessageLength = 4000;

QJsonObject auditBody(const QJsonObject &body)
{
    const QString eventType = requiredText(body, QStringLiteral("event_type"));
    const QString status = optionalText(body, QStringLiteral("status"));
    const QString message = optionalText(body, QStringLiteral("message"));
    const QJsonValue metadata = body.value(QStringLiteral("metadata"));
    if (eventType.trimmed().isEmpty() || eventType.size() > kMaxEventTypeLength || status.size() > kMaxEventTypeLength)
        throw HttpError(HttpStatus::BadRequest, QStringLiteral("Invalid \"event_type\" or \"status\"."));
    if (message.size() > kMaxMessageLength)
        throw HttpError(HttpStatus::PayloadTooLarge, QStringLiteral("Field \"message\" is too long."));
    if (!metadata.isUndefined() && !metadata.isNull() && !metadata.isObject())
        throw HttpError(HttpStatus::BadRequest, QStringLiteral("Field \"metadata\" must be an object."));
    return {{QStringLiteral("event_type"), eventType},
            {QStringLiteral("status"), status.isEmpty() ? QStringLiteral("info") : status},
            {QStringLiteral("message"), message},
            {QStringLiteral("metadata"), metadata.toObject()}};
}

} // namespace

namespace host_access {

qint64 grant(CloudContext &context, qint64 memberId)
{
    return context.db.insert(
        QStringLiteral("INSERT INTO host_access_grants (member_user_id, created_at) VALUES (?, ?)"),
        {memberId, QDateTime::currentDateTimeUtc().toString(Qt::ISODate)});
}

QJsonArray runtimeAudit(CloudContext &context, qint64 accessId)
{
    QJsonArray events;
    QSqlQuery query = context.db.run(QStringLiteral("SELECT event_type, status, message, metadata, device_id,"
                                                    " created_at FROM runtime_audit_events WHERE access_id = ?"
                                                    " ORDER BY id"),
                                     {accessId});
    while (query.next()) {
        QJsonObject event{{QStringLiteral("event_type"), query.value(0).toString()},
                          {QStringLiteral("status"), query.value(1).toString()},
                          {QStringLiteral("metadata"),
                           QJsonDocument::fromJson(query.value(3).toString().toUtf8()).object()},
                          {QStringLiteral("device_id"), query.value(4).toString()},
                          {QStringLiteral("created_at"), query.value(5).toString()}};
        if (!query.value(2).toString().isEmpty())
            event.insert(QStringLiteral("message"), query.value(2).toString());
        events.append(event);
    }
    return events;
}

} // namespace host_access

// "/teams/host-access/<id>/runtime-audit": what a member did on a host shared with them,
// for the owner's audit log. Only the grant's member may write to it.
void registerHostAccessRoutes(CloudContext &context)
{
    context.db.ensureSchema(
        {QStringLiteral("CREATE TABLE IF NOT EXISTS host_access_grants (id INTEGER PRIMARY KEY AUTOINCREMENT,"
                        " member_user_id INTEGER NOT NULL REFERENCES users(id), created_at TEXT NOT NULL)"),
         QStringLiteral("CREATE TABLE IF NOT EXISTS runtime_audit_events (id INTEGER PRIMARY KEY AUTOINCREMENT,"
                        " access_id INTEGER NOT NULL REFERENCES host_access_grants(id),"
                        " user_id INTEGER NOT NULL, device_id TEXT NOT NULL, event_type TEXT NOT NULL,"
                        " status TEXT NOT NULL, message TEXT NOT NULL, metadata TEXT NOT NULL,"
                        " created_at TEXT NOT NULL)")});

    context.http.route(apiPath("/teams/host-access/<arg>/runtime-audit"), QHttpServerRequest::Method::Post,
                       [&context](const QString &accessId, const QHttpServerRequest &request) {
        return respond([&] {
            const Session session = context.accounts.requireSession(request);
            bool numeric = false;
            const qint64 id = accessId.toLongLong(&numeric);
            QSqlQuery grant = context.db.run(
                QStringLiteral("SELECT id FROM host_access_grants WHERE id = ? AND member_user_id = ?"),
                {id, session.userId});
            if (!numeric || !grant.next())
                throw HttpError(HttpStatus::NotFound, QStringLiteral("Not found."));
            const QJsonObject event = auditBody(jsonBody(request));
            const qint64 eventId = context.db.insert(
                QStringLiteral("INSERT INTO runtime_audit_events (access_id, user_id, device_id, event_type, status,"
                               " message, metadata, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                {id, session.userId, session.deviceId, event.value(QStringLiteral("event_type")).toString(),
                 event.value(QStringLiteral("status")).toString(), event.value(QStringLiteral("message")).toString(),
                 QString::fromUtf8(QJsonDocument(event.value(QStringLiteral("metadata")).toObject())
                                       .toJson(QJsonDocument::Compact)),
                 QDateTime::currentDateTimeUtc().toString(Qt::ISODate)});
            return jsonReply({{QStringLiteral("id"), eventId}}, HttpStatus::Created);
        });
    });
}

/*
 * Takes in what a member does on a shared host and reads such events back. The route checks, in
 * turn, the session, the grant, the body and the limit, and records the event when none of them
 * throws; runtimeAudit returns a grant's events from project_audit_events.
 */
#include "cloud_context.h"
#include "cloud_routes.h"
#include "host_access.h"
#include "project_grants.h"
#include "projects.h"

#include <QJsonDocument>

namespace {

constexpr int kMaxEventTypeLength = 100;

QJsonObject auditBody(const QJsonObject &body)
{
    const QString eventType = requiredText(body, QStringLiteral("event_type"));
    const QString status = optionalText(body, QStringLiteral("status"));
    const QString message = optionalText(body, QStringLiteral("message"));
    const QJsonValue metadata = body.value(QStringLiteral("metadata"));
    // Blank text is tested separately, yet the event type is kept untrimmed. Both texts may have
    // 100 UTF-16 units; 101 is refused.
    if (eventType.trimmed().isEmpty() || eventType.size() > kMaxEventTypeLength || status.size() > kMaxEventTypeLength)
        throw HttpError(HttpStatus::BadRequest, QStringLiteral("Invalid \"event_type\" or \"status\"."));
    // Missing and null both pass and become an empty object below; an array or a string is
    // refused.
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
    return project_grants::seedHostGrant(context, memberId);
}

QJsonArray runtimeAudit(CloudContext &context, qint64 accessId)
{
    QJsonArray events;
    // The columns are read by position below, so a change to this list must be matched in the
    // value calls.
    QSqlQuery query = context.db.run(QStringLiteral("SELECT event_type, status, message, metadata, device_id,"
                                                    " created_at FROM project_audit_events WHERE grant_id = ?"
                                                    " ORDER BY id"),
                                     {accessId});
    while (query.next()) {
        QJsonObject event{{QStringLiteral("event_type"), query.value(0).toString()},
                          {QStringLiteral("status"), query.value(1).toString()},
                          {QStringLiteral("metadata"),
                           QJsonDocument::fromJson(query.value(3).toString().toUtf8()).object()},
                          {QStringLiteral("device_id"), query.value(4).toString()},
                          {QStringLiteral("created_at"), query.value(5).toString()}};
        // An empty message is left out of the event rather than shown as an empty string.
        if (!query.value(2).toString().isEmpty())
            event.insert(QStringLiteral("message"), query.value(2).toString());
        events.append(event);
    }
    return events;
}

} // namespace host_access

// "/teams/host-access/<id>/runtime-audit": what a member did on a host shared with them,
// for the project's audit log. Only the grant's member may write to it.
void registerHostAccessRoutes(CloudContext &context)
{
    context.http.route(apiPath("/teams/host-access/<arg>/runtime-audit"), QHttpServerRequest::Method::Post,
                       [&context](qint64 accessId, const QHttpServerRequest &request) {
        return respond([&] {
            const Session session = context.accounts.requireSession(request);
            const auto grant = project_grants::find(context, project_grants::hostKind(), accessId);
            // An unknown grant and a grant of another member get the same 404, so the reply does
            // not tell whether the id exists.
            if (!grant || grant->memberUserId != session.userId)
                throw HttpError(HttpStatus::NotFound, QStringLiteral("Not found."));
            const QJsonObject event = auditBody(jsonBody(request));
            // Spent after the body is checked, so a malformed event costs nothing, and before the
            // write, so an exception from it leaves nothing recorded.
            context.limits.spendAuditEvent(session.userId, grant->id);
            // The project, grant, user and device come from the grant and the session, not from
            // the body, so a member cannot file an event under another project.
            projects::recordAudit(context, {grant->projectId, grant->id, session.userId, session.deviceId,
                                            event.value(QStringLiteral("event_type")).toString(),
                                            event.value(QStringLiteral("status")).toString(),
                                            event.value(QStringLiteral("message")).toString(),
                                            event.value(QStringLiteral("metadata")).toObject()});
            return jsonReply({}, HttpStatus::Created);
        });
    });
}

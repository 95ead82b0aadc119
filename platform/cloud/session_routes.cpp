/*
 * Lists, records and removes the rows that stand for live terminal sessions; the terminals
 * themselves are not touched here. Creating a session first resolves its host and workspace for
 * the account, then inserts the row, then tells the other sessions, and removing one follows the
 * same order of row first, event second. Host labels are not stored but looked up for each reply
 * and event, so a renamed host shows its new name in the next list.
 */
#include "cloud_context.h"
#include "cloud_routes.h"
#include "inventory.h"
#include "project_grants.h"
#include "record_routes.h"

namespace {

// Without the null test a missing workspace would read as 0, since toLongLong turns NULL into 0.
QJsonValue workspaceValue(const QVariant &value)
{
    return value.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(value.toLongLong());
}

} // namespace

// "/sessions": the account's live terminal sessions, so its other devices can open them
// as tabs ("session-created", "session-destroyed").
void registerSessionRoutes(CloudContext &context)
{
    using Method = QHttpServerRequest::Method;
    // Neither host_id nor workspace_id has a foreign key: the host may belong to another account,
    // and a session row can outlast both.
    context.db.ensureSchema({QStringLiteral("CREATE TABLE IF NOT EXISTS terminal_sessions ("
                                            "id TEXT PRIMARY KEY, user_id INTEGER NOT NULL REFERENCES users(id),"
                                            " host_id INTEGER NOT NULL, workspace_id INTEGER, device_id TEXT NOT NULL,"
                                            " created_at TEXT NOT NULL)")});
    // The handlers below capture copies of these two tables, as they run after this function has
    // returned.
    const RecordTable hosts(context.db, inventory::kHosts);
    const RecordTable workspaces(context.db, inventory::kWorkspaces);
    // The account's own host, or one an active grant shares with it.
    const auto hostOf = [&context, hosts](qint64 userId, qint64 hostId) {
        // The account's own record wins; grants are consulted only when it has none with this id.
        auto host = hosts.get(userId, hostId);
        return host ? host : project_grants::sharedHost(context, userId, hostId);
    };
    // A host that can no longer be reached, for example after its grant ended, gives an empty
    // label, so its session stays in the list and can still be closed.
    const auto labelOf = [hostOf](qint64 userId, qint64 hostId) {
        const auto host = hostOf(userId, hostId);
        return host ? host->value(QStringLiteral("label")).toString() : QString();
    };

    context.http.route(apiPath("/sessions"), Method::Get, [&context, labelOf](const QHttpServerRequest &request) {
        return respond([&] {
            const Session session = context.accounts.requireSession(request);
            QJsonArray list;
            QSqlQuery query = context.db.run(QStringLiteral("SELECT id, host_id, workspace_id FROM terminal_sessions"
                                                            " WHERE user_id = ? ORDER BY created_at"),
                                             {session.userId});
            while (query.next()) {
                const qint64 hostId = query.value(1).toLongLong();
                list.append(QJsonObject{{QStringLiteral("session_id"), query.value(0).toString()},
                                        {QStringLiteral("host_id"), hostId},
                                        {QStringLiteral("host_label"), labelOf(session.userId, hostId)},
                                        {QStringLiteral("workspace_id"), workspaceValue(query.value(2))}});
            }
            return jsonListReply(list);
        });
    });

    context.http.route(apiPath("/sessions"), Method::Post,
                       [&context, hostOf, workspaces, labelOf](const QHttpServerRequest &request) {
        return respond([&] {
            const Session session = context.accounts.requireSession(request);
            const QJsonObject body = jsonBody(request);
            const auto hostId = optionalInteger(body, QStringLiteral("host_id"));
            // A missing host_id and an unknown one get the same answer. The test for presence has
            // to come first, since the second half dereferences the value.
            if (!hostId || !hostOf(session.userId, *hostId))
                throw HttpError(HttpStatus::BadRequest, QStringLiteral("Field \"host_id\" names no host of this account."));
            // The workspace is optional, but one that is named must be the account's own: unlike
            // hosts, shared ones are not looked for.
            const auto workspaceId = optionalInteger(body, QStringLiteral("workspace_id"));
            if (workspaceId && !workspaces.get(session.userId, *workspaceId))
                throw HttpError(HttpStatus::BadRequest,
                                QStringLiteral("Field \"workspace_id\" names no workspace of this account."));
            // The id is a random text, not a counter, and is what the DELETE path takes as its
            // argument.
            const QString sessionId = secrets::randomToken();
            // An empty QVariant is stored as NULL, which the list gives back as null: workspace 4
            // reads as 4, a missing one as null.
            context.db.run(QStringLiteral("INSERT INTO terminal_sessions (id, user_id, host_id, workspace_id, device_id,"
                                          " created_at) VALUES (?, ?, ?, ?, ?, ?)"),
                           {sessionId, session.userId, *hostId, workspaceId ? QVariant(*workspaceId) : QVariant(),
                            session.deviceId, QDateTime::currentDateTimeUtc().toString(Qt::ISODate)});
            // Sent after the insert, so a device that answers the event by fetching the list finds
            // the row. The digest leaves out the session that made the request, which learns the
            // id from the reply. Event keys are in camel case ("sessionId"), while the HTTP
            // replies use "session_id".
            context.events.pushToOthers(
                session.userId, session.digest,
                {{QStringLiteral("type"), QStringLiteral("session-created")},
                 {QStringLiteral("sessionId"), sessionId},
                 {QStringLiteral("hostId"), *hostId},
                 {QStringLiteral("hostLabel"), labelOf(session.userId, *hostId)},
                 {QStringLiteral("workspaceId"), workspaceId ? QJsonValue(*workspaceId) : QJsonValue(QJsonValue::Null)}});
            return jsonReply({{QStringLiteral("session_id"), sessionId}}, HttpStatus::Created);
        });
    });

    context.http.route(apiPath("/sessions/<arg>"), Method::Delete,
                       [&context](const QString &sessionId, const QHttpServerRequest &request) {
        return respond([&] {
            const Session session = context.accounts.requireSession(request);
            // Matches on the account, not on device_id, so any device of the account can close a
            // session that another one opened.
            const bool removed =
                context.db.run(QStringLiteral("DELETE FROM terminal_sessions WHERE user_id = ? AND id = ?"),
                               {session.userId, sessionId})
                    .numRowsAffected()
                > 0;
            // Another account's session and one already removed both end here, before the event,
            // so a repeated DELETE tells the other devices nothing.
            if (!removed)
                throw HttpError(HttpStatus::NotFound, QStringLiteral("Not found."));
            context.events.pushToOthers(session.userId, session.digest,
                                              {{QStringLiteral("type"), QStringLiteral("session-destroyed")},
                                               {QStringLiteral("sessionId"), sessionId}});
            return jsonReply({});
        });
    });
}

/*
 * Creates the event_logs table and registers the route that adds one row per accepted event. The
 * handler takes the user and device from the session and the rest from the JSON body, checks the
 * lengths, stores the row with the current UTC time and answers its id.
 */
#include "cloud_context.h"
#include "cloud_routes.h"

#include <QDateTime>

namespace {

constexpr int kMaxActionLength = 1000;
// This is 65536, counted in the UTF-16 units of QString and not in bytes, so text outside ASCII
// can take more bytes than that.
constexpr int kMaxDetailsLength = 64 * 1024;

} // namespace

// POST "/logs/event": the account's audit log of user actions.
void registerLogRoutes(CloudContext &context)
{
    context.db.ensureSchema({QStringLiteral("CREATE TABLE IF NOT EXISTS event_logs ("
                                            "id INTEGER PRIMARY KEY AUTOINCREMENT,"
                                            " user_id INTEGER NOT NULL REFERENCES users(id), device_id TEXT NOT NULL,"
                                            " level TEXT NOT NULL, action TEXT NOT NULL, details TEXT NOT NULL,"
                                            " created_at TEXT NOT NULL)")});

    context.http.route(apiPath("/logs/event"), QHttpServerRequest::Method::Post,
                       [&context](const QHttpServerRequest &request) {
        return respond([&] {
            const Session session = context.accounts.requireSession(request);
            const QJsonObject body = jsonBody(request);
            const QString level = requiredText(body, QStringLiteral("level"));
            const QString action = requiredText(body, QStringLiteral("action"));
            const QString details = optionalText(body, QStringLiteral("details"));
            // A length equal to its limit passes: a level of 20 is stored, one of 21 is refused
            // before anything is written.
            if (level.size() > 20 || action.size() > kMaxActionLength || details.size() > kMaxDetailsLength)
                throw HttpError(HttpStatus::PayloadTooLarge, QStringLiteral("Log event is too large."));
            const qint64 id = context.db.insert(
                QStringLiteral("INSERT INTO event_logs (user_id, device_id, level, action, details, created_at)"
                               " VALUES (?, ?, ?, ?, ?, ?)"),
                {session.userId, session.deviceId, level, action, details,
                 QDateTime::currentDateTimeUtc().toString(Qt::ISODate)});
            return jsonReply({{QStringLiteral("id"), id}}, HttpStatus::Created);
        });
    });
}

#include "cloud_context.h"
#include "cloud_routes.h"
#include "inventory.h"
#include "record_routes.h"

namespace {

QJsonObject monitorJson(const QSqlRecord &row, const std::optional<QJsonObject> &host)
{
    const qint64 hostId = row.value(QStringLiteral("host_id")).toLongLong();
    QJsonObject monitor{{QStringLiteral("id"), row.value(QStringLiteral("id")).toLongLong()},
                        {QStringLiteral("host_id"), hostId},
                        {QStringLiteral("status"), row.value(QStringLiteral("status")).toString()},
                        {QStringLiteral("last_heartbeat_at"), QJsonValue::Null},
                        {QStringLiteral("last_metrics"), QJsonValue::Null},
                        {QStringLiteral("started_by_user_id"), row.value(QStringLiteral("started_by_user_id")).toLongLong()},
                        {QStringLiteral("created_at"), row.value(QStringLiteral("created_at")).toString()}};
    if (host)
        monitor.insert(QStringLiteral("host"), QJsonObject{{QStringLiteral("id"), hostId},
                                                           {QStringLiteral("label"), host->value(QStringLiteral("label"))},
                                                           {QStringLiteral("hostname"), host->value(QStringLiteral("hostname"))},
                                                           {QStringLiteral("network"), QJsonValue::Null}});
    return monitor;
}

} // namespace

// "/monitor/...": monitors of the account's hosts. Starting one issues the install token
// its agent reports with (kept only as a digest); the local cloud receives no agent
// reports, so a monitor stays "starting" and its history is empty.
void registerMonitorRoutes(CloudContext &context)
{
    using Method = QHttpServerRequest::Method;
    context.db.ensureSchema({QStringLiteral("CREATE TABLE IF NOT EXISTS host_monitors ("
                                            "id INTEGER PRIMARY KEY AUTOINCREMENT, user_id INTEGER NOT NULL REFERENCES users(id),"
                                            " host_id INTEGER NOT NULL, status TEXT NOT NULL, token_digest TEXT NOT NULL,"
                                            " started_by_user_id INTEGER NOT NULL, created_at TEXT NOT NULL,"
                                            " UNIQUE (user_id, host_id))")});
    const RecordTable hosts(context.db, inventory::kHosts);

    context.http.route(apiPath("/monitor/capability"), Method::Get, [&context](const QHttpServerRequest &request) {
        return respond([&] {
            context.accounts.requireSession(request);
            return jsonReply({{QStringLiteral("monitoring_enabled"), true}, {QStringLiteral("can_manage_settings"), true}});
        });
    });

    context.http.route(apiPath("/monitor/hosts"), Method::Get, [&context, hosts](const QHttpServerRequest &request) {
        return respond([&] {
            const Session session = context.accounts.requireSession(request);
            QJsonArray list;
            QSqlQuery query = context.db.run(QStringLiteral("SELECT * FROM host_monitors WHERE user_id = ? ORDER BY id DESC"),
                                             {session.userId});
            while (query.next())
                list.append(monitorJson(query.record(), hosts.get(session.userId, query.value(QStringLiteral("host_id")).toLongLong())));
            return jsonListReply(list);
        });
    });

    context.http.route(apiPath("/monitor/hosts/<arg>/start"), Method::Post,
                       [&context, hosts](qint64 hostId, const QHttpServerRequest &request) {
        return respond([&] {
            const Session session = context.accounts.requireSession(request);
            const auto host = hosts.get(session.userId, hostId);
            if (!host)
                throw HttpError(HttpStatus::NotFound, QStringLiteral("Host not found."));
            if (context.db.row(QStringLiteral("SELECT 1 FROM host_monitors WHERE user_id = ? AND host_id = ?"),
                               {session.userId, hostId}))
                throw HttpError(HttpStatus::Conflict, QStringLiteral("This host is already monitored."));
            const QString token = secrets::randomToken();
            const qint64 id = context.db.insert(
                QStringLiteral("INSERT INTO host_monitors (user_id, host_id, status, token_digest, started_by_user_id,"
                               " created_at) VALUES (?, ?, 'starting', ?, ?, ?)"),
                {session.userId, hostId, context.key.digest(token), session.userId,
                 QDateTime::currentDateTimeUtc().toString(Qt::ISODate)});
            const auto row = context.db.row(QStringLiteral("SELECT * FROM host_monitors WHERE id = ?"), {id});
            const QJsonObject monitor = monitorJson(*row, host);
            pushDataChanged(context, session, QStringLiteral("monitor"));
            return jsonReply({{QStringLiteral("monitor"), monitor}, {QStringLiteral("monitor_token"), token}});
        });
    });

    context.http.route(apiPath("/monitor/hosts/<arg>/stop"), Method::Post,
                       [&context](qint64 monitorId, const QHttpServerRequest &request) {
        return respond([&] {
            const Session session = context.accounts.requireSession(request);
            const auto row = context.db.row(QStringLiteral("SELECT host_id FROM host_monitors WHERE user_id = ? AND id = ?"),
                                            {session.userId, monitorId});
            if (!row)
                throw HttpError(HttpStatus::NotFound, QStringLiteral("Monitor not found."));
            context.db.run(QStringLiteral("DELETE FROM host_monitors WHERE id = ?"), {monitorId});
            pushDataChanged(context, session, QStringLiteral("monitor"));
            return jsonReply({{QStringLiteral("monitor_id"), monitorId},
                              {QStringLiteral("host_id"), row->value(0).toLongLong()}});
        });
    });

    context.http.route(apiPath("/monitor/hosts/<arg>/history"), Method::Get,
                       [&context](qint64 monitorId, const QHttpServerRequest &request) {
        return respond([&] {
            const Session session = context.accounts.requireSession(request);
            if (!context.db.row(QStringLiteral("SELECT 1 FROM host_monitors WHERE user_id = ? AND id = ?"),
                                {session.userId, monitorId}))
                throw HttpError(HttpStatus::NotFound, QStringLiteral("Monitor not found."));
            return jsonListReply({});
        });
    });
}

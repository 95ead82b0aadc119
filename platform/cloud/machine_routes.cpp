/*
 * Lists, renames and removes the devices in the machines table and issues keys for joining. Each
 * handler resolves the session first, and each query is limited to that session's user, so another
 * account's device id behaves like an unknown one. Rename and delete use the number of affected
 * rows to detect a missing device, and announce the change before they reply. The key route reads
 * and writes no machine row.
 */
#include "cloud_context.h"
#include "cloud_routes.h"
#include "record_routes.h"

namespace {

const QString kAuthKeyPurpose = QStringLiteral("machine-auth-key");
// One hour, used both for the token's lifetime and for the expiresAt in the reply, so a change
// here keeps the two in step.
constexpr int kAuthKeySeconds = 60 * 60;

// Columns are read by position, so the SELECT must keep the order id, name, ip_addresses, online,
// last_seen, os. The addresses are stored as JSON text, and text that does not parse gives an
// empty array. A null last_seen or os becomes JSON null, which keeps it apart from an empty text.
QJsonObject machineJson(const QSqlQuery &query)
{
    return {{QStringLiteral("id"), query.value(0).toString()},
            {QStringLiteral("name"), query.value(1).toString()},
            {QStringLiteral("ipAddresses"), QJsonDocument::fromJson(query.value(2).toString().toUtf8()).array()},
            {QStringLiteral("online"), query.value(3).toBool()},
            {QStringLiteral("lastSeen"), query.value(4).isNull() ? QJsonValue() : QJsonValue(query.value(4).toString())},
            {QStringLiteral("os"), query.value(5).isNull() ? QJsonValue() : QJsonValue(query.value(5).toString())}};
}

// An UPDATE or DELETE that matches no row still succeeds, so the count is what reveals a wrong id.
// SQLite counts a matched row even if its values stay the same, so renaming a device to its
// present name is not answered with NotFound.
void requireAffected(const QSqlQuery &query)
{
    if (query.numRowsAffected() < 1)
        throw HttpError(HttpStatus::NotFound, QStringLiteral("Not found."));
}

} // namespace

// "/machines": the devices of the account's private network, and "/machines/auth-key", the
// short-lived key a device joins with. The local cloud runs no private network: devices
// are listed, renamed and removed, and keys issued, but nothing joins with them here.
void registerMachineRoutes(CloudContext &context)
{
    using Method = QHttpServerRequest::Method;
    // The primary key joins user and id, so two accounts can each have a device with the same id.
    context.db.ensureSchema({QStringLiteral("CREATE TABLE IF NOT EXISTS machines ("
                                            "id TEXT NOT NULL, user_id INTEGER NOT NULL REFERENCES users(id),"
                                            " name TEXT NOT NULL, ip_addresses TEXT NOT NULL DEFAULT '[]',"
                                            " online INTEGER NOT NULL DEFAULT 0, last_seen TEXT, os TEXT,"
                                            " PRIMARY KEY (user_id, id))")});

    context.http.route(apiPath("/machines"), Method::Get, [&context](const QHttpServerRequest &request) {
        return respond([&] {
            const Session session = context.accounts.requireSession(request);
            QJsonArray list;
            QSqlQuery query = context.db.run(QStringLiteral("SELECT id, name, ip_addresses, online, last_seen, os"
                                                            " FROM machines WHERE user_id = ? ORDER BY name"),
                                             {session.userId});
            while (query.next())
                list.append(machineJson(query));
            return jsonListReply(list);
        });
    });

    context.http.route(apiPath("/machines/auth-key"), Method::Post, [&context](const QHttpServerRequest &request) {
        return respond([&] {
            const Session session = context.accounts.requireSession(request);
            // The token is issued for this session's user and device under a purpose of its own,
            // which sets it apart from tokens issued for other uses.
            const QString key = context.tokens.issue(kAuthKeyPurpose, session.userId, session.deviceId, {}, kAuthKeySeconds);
            const QString expiresAt = QDateTime::currentDateTimeUtc().addSecs(kAuthKeySeconds).toString(Qt::ISODate);
            return jsonReply({{QStringLiteral("key"), key},
                              {QStringLiteral("expiresAt"), expiresAt},
                              {QStringLiteral("linuxCommand"),
                               QStringLiteral("tarvex-network up --login-server=%1 --auth-key=%2").arg(context.origin, key)}});
        });
    });

    context.http.route(apiPath("/machines/<arg>/rename"), Method::Put,
                       [&context](const QString &id, const QHttpServerRequest &request) {
        return respond([&] {
            const Session session = context.accounts.requireSession(request);
            const QString name = requiredText(jsonBody(request), QStringLiteral("name")).trimmed();
            // This throws when no row matched, so an unknown id leads to neither an event nor a
            // success reply.
            requireAffected(context.db.run(QStringLiteral("UPDATE machines SET name = ? WHERE user_id = ? AND id = ?"),
                                          {name, session.userId, id}));
            pushDataChanged(context, session, QStringLiteral("machines"));
            return jsonReply({{QStringLiteral("id"), id}, {QStringLiteral("name"), name}});
        });
    });

    context.http.route(apiPath("/machines/<arg>"), Method::Delete,
                       [&context](const QString &id, const QHttpServerRequest &request) {
        return respond([&] {
            const Session session = context.accounts.requireSession(request);
            requireAffected(context.db.run(QStringLiteral("DELETE FROM machines WHERE user_id = ? AND id = ?"),
                                          {session.userId, id}));
            pushDataChanged(context, session, QStringLiteral("machines"));
            return jsonReply({});
        });
    });
}

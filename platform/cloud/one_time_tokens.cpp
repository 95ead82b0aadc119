/*
 * Issues random tokens and stores each as one database row under its keyed digest, so the plain
 * token exists only in what issue() returns. A lookup digests the token it is given again and
 * matches the row by digest, purpose and expiry. The Entry it yields carries that digest, which is
 * how remove() and countFailure() find the row without the token.
 */
#include "one_time_tokens.h"

#include "cloud_database.h"
#include "cloud_secrets.h"

#include <QDateTime>
#include <QJsonDocument>

OneTimeTokens::OneTimeTokens(CloudDatabase &db, const ServerKey &key) : _db(db), _key(key)
{
    _db.ensureSchema({QStringLiteral("CREATE TABLE IF NOT EXISTS one_time_tokens ("
                                     "digest TEXT PRIMARY KEY, purpose TEXT NOT NULL, user_id INTEGER NOT NULL,"
                                     " device_id TEXT NOT NULL, data TEXT NOT NULL, expires_at INTEGER NOT NULL,"
                                     " failures INTEGER NOT NULL DEFAULT 0)")});
}

QString OneTimeTokens::issue(const QString &purpose, qint64 userId, const QString &deviceId, const QJsonObject &data,
                             int lifetimeSeconds)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Expired rows are cleared only here, so peek() has to check the expiry itself.
    _db.run(QStringLiteral("DELETE FROM one_time_tokens WHERE expires_at < ?"), {now});
    const QString token = secrets::randomToken();
    // The failures column is left to its default of 0.
    _db.run(QStringLiteral("INSERT INTO one_time_tokens (digest, purpose, user_id, device_id, data, expires_at)"
                           " VALUES (?, ?, ?, ?, ?, ?)"),
            {_key.digest(token), purpose, userId, deviceId,
             QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact)), now + lifetimeSeconds});
    return token;
}

std::optional<OneTimeTokens::Entry> OneTimeTokens::peek(const QString &purpose, const QString &token)
{
    if (token.isEmpty())
        return std::nullopt;
    const QString digest = _key.digest(token);
    // The expiry second still counts: a token issued at 1000 for 900 seconds is found at 1900 and
    // no longer at 1901. Unknown, expired and wrong-purpose tokens all give the same empty result.
    const auto row = _db.row(QStringLiteral("SELECT user_id, device_id, data FROM one_time_tokens"
                                            " WHERE digest = ? AND purpose = ? AND expires_at >= ?"),
                             {digest, purpose, QDateTime::currentSecsSinceEpoch()});
    if (!row)
        return std::nullopt;
    return Entry{row->value(0).toLongLong(), row->value(1).toString(),
                 QJsonDocument::fromJson(row->value(2).toString().toUtf8()).object(), digest};
}

std::optional<OneTimeTokens::Entry> OneTimeTokens::consume(const QString &purpose, const QString &token)
{
    auto entry = peek(purpose, token);
    if (entry)
        remove(*entry);
    return entry;
}

void OneTimeTokens::countFailure(const Entry &entry, int maxFailures)
{
    // Counting comes before the delete, so with maxFailures 3 the third wrong answer removes the
    // row.
    _db.run(QStringLiteral("UPDATE one_time_tokens SET failures = failures + 1 WHERE digest = ?"), {entry.digest});
    _db.run(QStringLiteral("DELETE FROM one_time_tokens WHERE digest = ? AND failures >= ?"),
            {entry.digest, maxFailures});
}

void OneTimeTokens::remove(const Entry &entry)
{
    _db.run(QStringLiteral("DELETE FROM one_time_tokens WHERE digest = ?"), {entry.digest});
}

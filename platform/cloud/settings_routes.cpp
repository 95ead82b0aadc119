/*
 * Keeps an account's settings as one row per key, each value stored as its JSON text. A PUT checks
 * the whole change, merges it in one transaction, pushes it to the account's other sessions and
 * answers with the full merged map. The steps in namespace account_settings take a user id instead
 * of a request, so other code can call them too; such a caller has to call pushChanges itself
 * after write.
 */
#include "account_settings.h"
#include "cloud_context.h"
#include "cloud_routes.h"

#include <QJsonDocument>

namespace {

// Applied twice: to the keys of one request, nulls included, and to the keys stored once the
// request is merged.
constexpr int kMaxKeys = 500;
// This limit and the next count UTF-16 units, as QString::size does, while the total below counts
// UTF-8 bytes.
constexpr int kMaxKeyLength = 200;
constexpr int kMaxValueLength = 16 * 1024;
// All settings together, so "GET /settings" stays far below what the app reads in one reply.
constexpr qint64 kMaxTotalBytes = 512 * 1024;

} // namespace

namespace account_settings {

QJsonObject read(CloudContext &context, qint64 userId)
{
    QJsonObject settings;
    QSqlQuery query = context.db.run(QStringLiteral("SELECT key, value FROM settings WHERE user_id = ? ORDER BY key"),
                                     {userId});
    while (query.next()) {
        // A QJsonDocument holds only an array or an object, so the stored scalar is wrapped to be
        // parsed: true becomes [true], and its first element is the value. A text that does not
        // parse gives an undefined value, and inserting that leaves the key out.
        const QJsonDocument value = QJsonDocument::fromJson("[" + query.value(1).toString().toUtf8() + "]");
        settings.insert(query.value(0).toString(), value.array().at(0));
    }
    return settings;
}

} // namespace account_settings

namespace {

// Keys are texts; values are scalars (null removes the key).
void checkSettings(const QJsonObject &changes)
{
    // Goes through the whole request before anything is written, so one bad key refuses all of it.
    if (changes.size() > kMaxKeys)
        throw HttpError(HttpStatus::BadRequest, QStringLiteral("Too many settings."));
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        // Trimming serves only to find blank names; the key is stored as sent.
        if (it.key().trimmed().isEmpty() || it.key().size() > kMaxKeyLength)
            throw HttpError(HttpStatus::BadRequest, QStringLiteral("Invalid setting name."));
        if (it.value().isArray() || it.value().isObject())
            throw HttpError(HttpStatus::BadRequest,
                            QStringLiteral("Setting \"%1\" must be a text, number or boolean.").arg(it.key()));
        if (it.value().isString() && it.value().toString().size() > kMaxValueLength)
            throw HttpError(HttpStatus::BadRequest, QStringLiteral("Setting \"%1\" is too long.").arg(it.key()));
    }
}

} // namespace

namespace account_settings {

// Throws HttpError when a key, a value or the resulting total is refused. Keys that the change
// does not name keep their values.
void write(CloudContext &context, qint64 userId, const QJsonObject &changes)
{
    checkSettings(changes);
    // The total can only be known once the changes are in, so the limit is tested last, and the
    // throw inside the transaction is what keeps an oversized change from staying.
    context.db.transaction([&] {
        for (auto it = changes.begin(); it != changes.end(); ++it) {
            if (it.value().isNull()) {
                context.db.run(QStringLiteral("DELETE FROM settings WHERE user_id = ? AND key = ?"), {userId, it.key()});
                continue;
            }
            // The reverse of the wrapping in read: the text dark is encoded as ["dark"], 8 bytes,
            // and cutting one byte from each end leaves "dark" with its quotes.
            const QByteArray encoded = QJsonDocument(QJsonArray{it.value()}).toJson(QJsonDocument::Compact);
            context.db.run(QStringLiteral("INSERT OR REPLACE INTO settings (user_id, key, value) VALUES (?, ?, ?)"),
                           {userId, it.key(), QString::fromUtf8(encoded.mid(1, encoded.size() - 2))});
        }
        // Counts what is stored after removals and replacements, so an account with 500 keys can
        // still swap one for another in a single request. The casts make LENGTH count bytes: key
        // theme with value "dark" adds 5 + 6 = 11.
        const auto total = context.db.row(QStringLiteral("SELECT COUNT(*), COALESCE(SUM(LENGTH(CAST(key AS BLOB))"
                                                         " + LENGTH(CAST(value AS BLOB))), 0) FROM settings"
                                                         " WHERE user_id = ?"),
                                          {userId});
        // Reaching a limit is allowed: 500 keys or exactly 524288 bytes pass, one more does not.
        if (total && (total->value(0).toInt() > kMaxKeys || total->value(1).toLongLong() > kMaxTotalBytes))
            throw HttpError(HttpStatus::PayloadTooLarge,
                            QStringLiteral("Too many settings: at most %1 keys and %2 KiB in all.")
                                .arg(kMaxKeys)
                                .arg(kMaxTotalBytes / 1024));
    });
}

void pushChanges(CloudContext &context, qint64 userId, const QString &exceptSessionDigest, const QJsonObject &changes)
{
    // Only what changed: a device applies these keys and keeps its own choice of the rest.
    QJsonObject changed;
    // Removed keys are not named, so a device keeps its own value for them. A change made of nulls
    // alone still sends the event, with an empty map.
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        if (!it.value().isNull())
            changed.insert(it.key(), it.value());
    }
    context.events.pushToOthers(userId, exceptSessionDigest, {{QStringLiteral("type"), QStringLiteral("data-changed")},
                                                         {QStringLiteral("resource"), QStringLiteral("settings")},
                                                         {QStringLiteral("settings"), changed}});
}

} // namespace account_settings

// GET and PUT "/settings": the account's synced settings, a flat map. A PUT merges its keys
// and tells the account's other devices the changed keys with "data-changed" for "settings".
void registerSettingsRoutes(CloudContext &context)
{
    // The pair (user_id, key) as primary key is what lets INSERT OR REPLACE overwrite a setting
    // instead of adding a second row. read and write need this table, so registration has to come
    // before any call to them.
    context.db.ensureSchema({QStringLiteral("CREATE TABLE IF NOT EXISTS settings ("
                                            "user_id INTEGER NOT NULL REFERENCES users(id), key TEXT NOT NULL,"
                                            " value TEXT NOT NULL, PRIMARY KEY (user_id, key))")});
    using Method = QHttpServerRequest::Method;

    context.http.route(apiPath("/settings"), Method::Get, [&context](const QHttpServerRequest &request) {
        return respond([&] {
            const Session session = context.accounts.requireSession(request);
            return jsonReply(account_settings::read(context, session.userId));
        });
    });

    context.http.route(apiPath("/settings"), Method::Put, [&context](const QHttpServerRequest &request) {
        return respond([&] {
            const Session session = context.accounts.requireSession(request);
            const QJsonObject changes = jsonBody(request);
            // A refused change throws here, so nothing is pushed for it.
            account_settings::write(context, session.userId, changes);
            account_settings::pushChanges(context, session.userId, session.digest, changes);
            return jsonReply(account_settings::read(context, session.userId));
        });
    });
}

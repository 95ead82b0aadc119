/*
 * Builds the Redis command texts for creating, updating or deleting one key, without sending
 * anything itself. plan() checks the key name and TTL, then picks the commands by operation; for
 * create and for a changed value it calls valueCommands(), which reads the editor text as JSON for
 * every type but string. The smaller helpers turn parsed JSON into quoted arguments. Bad input
 * leaves by exception before a plan is returned, so a caller never gets a partial one. The order
 * of the commands matters, since later ones rely on the rename or delete before them.
 */
#include "features/database_services/redis/database_redis_key_service.h"

#include "core/errors.h"
#include "core/failure_kind.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace {

QString decodeLabel(DatabaseRedisKeyType type)
{
    switch (type) {
    case DatabaseRedisKeyType::json:
        return QStringLiteral("JSON value");
    default:
        return redis_key_type::label(type);
    }
}

QJsonValue parseRedisJson(const QString &text, DatabaseRedisKeyType type)
{
    QJsonParseError error;
    // The brackets let a bare scalar such as 5 or "a" parse, since the text becomes an array's
    // only element. The size check then rejects empty text (no elements) and 1,2 (two elements).
    const QJsonDocument document = QJsonDocument::fromJson("[" + text.toUtf8() + "]", &error);
    if (error.error != QJsonParseError::NoError || document.array().size() != 1)
        throw FormatError(FailureKind::DatabaseRedisValueNotJson,
                          decodeLabel(type) + QStringLiteral(" must contain valid JSON."));
    return document.array().first();
}

QString compactJson(const QJsonValue &value)
{
    // QJsonDocument holds an array or object, so a scalar has to be wrapped; dropping the first
    // and last byte turns ["a"] back into "a".
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

QString primitiveText(const QJsonValue &value)
{
    // Strings lose their JSON quotes; other values keep their JSON spelling, so true, null and
    // nested objects are stored as that text.
    return value.isString() ? value.toString() : compactJson(value);
}

QString scoreText(const QString &member, const QJsonValue &score)
{
    if (score.isDouble())
        return compactJson(score);
    const QString text = primitiveText(score).trimmed();
    bool ok = false;
    // A score given as text is tried as an integer first, so large whole numbers don't pass
    // through a double and lose digits. "007" comes out as 7.
    const qlonglong integer = text.toLongLong(&ok);
    if (ok)
        return QString::number(integer);
    const double number = text.toDouble(&ok);
    if (ok && std::isfinite(number))
        return compactJson(QJsonValue(number));
    throw FormatError(FailureKind::DatabaseRedisInvalidScore,
                      QStringLiteral("Invalid score for \"%1\".").arg(member), {member});
}

QString fieldPairs(const QJsonObject &object)
{
    QStringList pairs;
    // QJsonObject iterates in key order, not in the order typed: {"b":"x y","a":1} gives "a" "1"
    // "b" "x y".
    for (auto it = object.begin(); it != object.end(); ++it)
        pairs.append(redis_quote::plan(it.key()) + QLatin1Char(' ') + redis_quote::plan(primitiveText(it.value())));
    return pairs.join(QLatin1Char(' '));
}

// The key arrives trimmed and unquoted. Apart from SET and JSON.SET, these commands add to a key
// that already exists, so the caller must make sure it is absent or deleted first.
QStringList valueCommands(const QString &key, DatabaseRedisKeyType type, const QString &value)
{
    const QString k = redis_quote::plan(key);
    switch (type) {
    case DatabaseRedisKeyType::string:
        return {QStringLiteral("SET ") + k + QLatin1Char(' ') + redis_quote::plan(value)};
    case DatabaseRedisKeyType::list:
    case DatabaseRedisKeyType::set: {
        const QJsonValue parsed = parseRedisJson(value, type);
        const QString label = redis_key_type::label(type);
        if (!parsed.isArray())
            throw FormatError(FailureKind::DatabaseRedisValueNotArray,
                              label + QStringLiteral(" value must be a JSON array."));
        if (parsed.toArray().isEmpty())
            throw FormatError(FailureKind::DatabaseRedisValueEmpty,
                              label + QStringLiteral(" requires at least one value."));
        QStringList elements;
        for (const QJsonValue &element : parsed.toArray())
            elements.append(redis_quote::plan(primitiveText(element)));
        // RPUSH appends left to right, so the list keeps the array's order: ["a",2] becomes RPUSH
        // "k" "a" "2". SADD stores repeated elements once.
        return {(type == DatabaseRedisKeyType::list ? QStringLiteral("RPUSH ") : QStringLiteral("SADD ")) + k +
                QLatin1Char(' ') + elements.join(QLatin1Char(' '))};
    }
    case DatabaseRedisKeyType::hash: {
        const QJsonValue parsed = parseRedisJson(value, type);
        if (!parsed.isObject() || parsed.toObject().isEmpty())
            throw FormatError(FailureKind::DatabaseRedisHashInvalid,
                              QStringLiteral("Hash value must be a non-empty JSON object."));
        return {QStringLiteral("HSET ") + k + QLatin1Char(' ') + fieldPairs(parsed.toObject())};
    }
    case DatabaseRedisKeyType::sortedSet: {
        const QJsonValue parsed = parseRedisJson(value, type);
        if (!parsed.isObject() || parsed.toObject().isEmpty())
            throw FormatError(FailureKind::DatabaseRedisSortedSetInvalid, 
                QStringLiteral("Sorted set value must be a non-empty JSON object of member-to-score pairs."));
        const QJsonObject members = parsed.toObject();
        QStringList entries;
        // ZADD takes the score before the member, the reverse of the JSON pair: {"m":3} becomes
        // ZADD "k" 3 "m". The score goes unquoted because scoreText() returns nothing but a
        // number.
        for (auto it = members.begin(); it != members.end(); ++it)
            entries.append(scoreText(it.key(), it.value()) + QLatin1Char(' ') + redis_quote::plan(it.key()));
        return {QStringLiteral("ZADD ") + k + QLatin1Char(' ') + entries.join(QLatin1Char(' '))};
    }
    case DatabaseRedisKeyType::stream: {
        const QJsonValue parsed = parseRedisJson(value, type);
        if (!parsed.isArray() || parsed.toArray().isEmpty())
            throw FormatError(FailureKind::DatabaseRedisStreamInvalid,
                              QStringLiteral("Stream value must be a non-empty JSON array of entries."));
        QStringList commands;
        for (const QJsonValue &entry : parsed.toArray()) {
            if (!entry.isObject())
                throw FormatError(FailureKind::DatabaseRedisStreamInvalid,
                                  QStringLiteral("Each stream entry must be a JSON object."));
            const QJsonObject object = entry.toObject();
            // "fields" wins when both names are present, even if its value is unusable; "message"
            // is read only when "fields" is absent.
            const QJsonValue fields = object.contains(QLatin1String("fields")) ? object.value(QLatin1String("fields"))
                                                                               : object.value(QLatin1String("message"));
            if (!fields.isObject() || fields.toObject().isEmpty())
                throw FormatError(FailureKind::DatabaseRedisStreamInvalid,
                                  QStringLiteral("Each stream entry requires non-empty fields."));
            // With * the server generates the entry id. Each entry needs its own XADD, and the
            // commands keep the array's order because stream ids must increase.
            const QString id = object.contains(QLatin1String("id")) ? primitiveText(object.value(QLatin1String("id")))
                                                                    : QStringLiteral("*");
            commands.append(QStringLiteral("XADD ") + k + QLatin1Char(' ') + redis_quote::plan(id) + QLatin1Char(' ') +
                            fieldPairs(fields.toObject()));
        }
        return commands;
    }
    case DatabaseRedisKeyType::json:
        // $ is the root path, so the whole document is replaced. Parsing and writing it again
        // checks the text and removes the editor's whitespace.
        return {QStringLiteral("JSON.SET ") + k + QStringLiteral(" $ ") +
                redis_quote::plan(compactJson(parseRedisJson(value, type)))};
    }
    return {};
}

} // namespace

DatabaseRedisKeyPlan DatabaseRedisKeyService::plan(const DatabaseRedisKeyChange &change) const
{
    // The name and TTL checks come before the switch, so a delete must also carry a non-blank key
    // and a valid TTL although its command uses just the original name.
    const QString key = change.key.trimmed();
    if (key.isEmpty())
        throw FormatError(FailureKind::DatabaseRedisKeyNameRequired, QStringLiteral("Key name is required."));
    // -1 means no expiry. Zero is refused too, since EXPIRE with 0 would delete the key at once.
    if (change.ttl != -1 && change.ttl < 1)
        throw FormatError(FailureKind::DatabaseRedisTtlInvalid, QStringLiteral("TTL must be -1 or a positive number."));
    const QString old = change.originalKey.value_or(QString()).trimmed();
    DatabaseRedisKeyPlan plan;
    switch (change.operation) {
    case DatabaseRedisKeyOperation::remove:
        if (old.isEmpty())
            throw FormatError(FailureKind::Unexpected, QStringLiteral("Original key name is required."));
        plan.description = QStringLiteral("Delete Redis key \"%1\"").arg(old);
        plan.commands = {QStringLiteral("DEL ") + redis_quote::plan(old)};
        plan.mustExist = {old};
        return plan;
    case DatabaseRedisKeyOperation::create:
        plan.commands = valueCommands(key, change.type, change.value);
        // A new key has no expiry, so a TTL of -1 needs no command here.
        if (change.ttl > 0)
            plan.commands.append(QStringLiteral("EXPIRE ") + redis_quote::plan(key) + QLatin1Char(' ') +
                                 QString::number(change.ttl));
        plan.description =
            QStringLiteral("Create %1 key \"%2\"").arg(redis_key_type::label(change.type).toLower(), key);
        plan.mustNotExist = {key};
        return plan;
    case DatabaseRedisKeyOperation::update:
        break;
    }
    if (old.isEmpty())
        throw FormatError(FailureKind::Unexpected, QStringLiteral("Original key name is required."));
    // The rename comes first, so every later command can address the new name. RENAME carries the
    // value and remaining TTL along, so a pure rename needs nothing more.
    if (key != old)
        plan.commands.append(QStringLiteral("RENAME ") + redis_quote::plan(old) + QLatin1Char(' ') + redis_quote::plan(key));
    // An original value or type that was not supplied counts as different, which forces a rewrite.
    const bool valueChanged = change.value != change.originalValue || change.type != change.originalType;
    if (valueChanged) {
        // The editor saw only the first elements; writing them back would drop the rest.
        if (change.originalValueTruncated)
            throw FormatError(FailureKind::DatabaseRedisValueCut,
                              QStringLiteral("Only part of this value was read, so it cannot be rewritten here."));
        // Without the delete, RPUSH or HSET would add to the old contents, or fail if the key held
        // another type.
        plan.commands.append(QStringLiteral("DEL ") + redis_quote::plan(key));
        plan.commands += valueCommands(key, change.type, change.value);
    }
    // The delete above also removed the expiry, so an unchanged TTL must be set again after a
    // rewrite: a new value with a TTL of 60 gives DEL, SET, EXPIRE 60.
    if (change.ttl != change.originalTtl || valueChanged)
        plan.commands.append(change.ttl == -1 ? QStringLiteral("PERSIST ") + redis_quote::plan(key)
                                              : QStringLiteral("EXPIRE ") + redis_quote::plan(key) + QLatin1Char(' ') +
                                                    QString::number(change.ttl));
    if (plan.commands.isEmpty())
        throw FormatError(FailureKind::DatabaseRedisNoChanges, QStringLiteral("No Redis key changes were made."));
    plan.description = QStringLiteral("Update Redis key \"%1\"").arg(old);
    plan.mustExist = {old};
    // RENAME silently overwrites its target, so the new name has to be free beforehand.
    if (key != old)
        plan.mustNotExist = {key};
    return plan;
}

/*
 * Names the Redis key types for display, turns TYPE replies back into those types, and quotes text
 * as a single argument of a Redis command. The naming and quoting functions are stateless and
 * independent of each other.
 */
#include "features/database_services/redis/database_redis_key_plan.h"

namespace redis_key_type {

QString label(DatabaseRedisKeyType type)
{
    switch (type) {
    case DatabaseRedisKeyType::string:
        return QStringLiteral("String");
    case DatabaseRedisKeyType::list:
        return QStringLiteral("List");
    case DatabaseRedisKeyType::hash:
        return QStringLiteral("Hash");
    case DatabaseRedisKeyType::set:
        return QStringLiteral("Set");
    case DatabaseRedisKeyType::sortedSet:
        return QStringLiteral("Sorted set");
    case DatabaseRedisKeyType::stream:
        return QStringLiteral("Stream");
    case DatabaseRedisKeyType::json:
        return QStringLiteral("JSON");
    }
    return {};
}

// Expects the server's own names, not what label() returns: "zset" gives sortedSet, while "Sorted
// set" matches nothing and falls through to string.
DatabaseRedisKeyType fromRedisName(const QString &name)
{
    const QString lower = name.toLower();
    if (lower == QLatin1String("list"))
        return DatabaseRedisKeyType::list;
    if (lower == QLatin1String("hash"))
        return DatabaseRedisKeyType::hash;
    if (lower == QLatin1String("set"))
        return DatabaseRedisKeyType::set;
    if (lower == QLatin1String("zset"))
        return DatabaseRedisKeyType::sortedSet;
    if (lower == QLatin1String("stream"))
        return DatabaseRedisKeyType::stream;
    if (lower == QLatin1String("rejson-rl") || lower == QLatin1String("json"))
        return DatabaseRedisKeyType::json;
    return DatabaseRedisKeyType::string;
}

} // namespace redis_key_type

namespace redis_quote {

QString browse(const QString &text)
{
    QString out = text;
    // Backslashes go first. With the quote first, a"b would become a\"b and then a\\"b, where the
    // bare quote ends the argument early.
    out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    out.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

QString plan(const QString &text)
{
    QString out = text;
    out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    out.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    // Runs after the backslash step, so the backslash of each \n, \r or \t added here is not
    // doubled. A line feed becomes two characters, which keeps the command on one line.
    out.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    out.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    out.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

} // namespace redis_quote

#pragma once

#include <QString>
#include <QStringList>
#include <optional>

enum class DatabaseRedisKeyType { string, list, hash, set, sortedSet, stream, json };

namespace redis_key_type {
QString label(DatabaseRedisKeyType type);
// A TYPE reply, compared in lower case; unknown names are strings.
DatabaseRedisKeyType fromRedisName(const QString &name);
} // namespace redis_key_type

enum class DatabaseRedisKeyOperation { create, update, remove };

// One edit of the key editor.
struct DatabaseRedisKeyChange {
    DatabaseRedisKeyOperation operation = DatabaseRedisKeyOperation::create;
    std::optional<QString> originalKey;
    QString key;
    DatabaseRedisKeyType type = DatabaseRedisKeyType::string;
    QString value;
    std::optional<QString> originalValue;
    std::optional<DatabaseRedisKeyType> originalType;
    int ttl = -1;
    int originalTtl = -1;
    // The value as read was cut at its first elements: it cannot be written back.
    bool originalValueTruncated = false;
};

struct DatabaseRedisKeyPlan {
    QString description;
    QStringList commands;
    QStringList mustExist;
    QStringList mustNotExist;
    bool operator==(const DatabaseRedisKeyPlan &) const = default;
};

// Argument quoting of Redis command texts.
namespace redis_quote {
// Backslash and double quote escaped.
QString browse(const QString &text);
// As browse, and line feed, carriage return and tab as \n, \r, \t.
QString plan(const QString &text);
} // namespace redis_quote

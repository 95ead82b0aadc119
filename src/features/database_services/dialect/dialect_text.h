#pragma once

#include <QString>
#include <optional>

// Text helpers shared by the dialect's builders.
namespace dialect_text {

// Present and not blank.
bool present(const std::optional<QString> &text);
// A double-quoted JSON string; every control character is escaped.
QString jsonString(const QString &text);
// A value in a MongoDB document: objects, arrays, numbers and booleans as JSON, else a string.
QString mongoValue(const std::optional<QString> &value);
// Backslash, "%" and "_" escaped with a backslash for a LIKE pattern.
QString escapeLike(const QString &text);
// Every regular-expression metacharacter preceded by a backslash.
QString escapeRegex(const QString &text);

} // namespace dialect_text

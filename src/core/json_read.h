#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

// Readers for cloud records. Numbers may arrive as integers, decimals or text.
// A bad required value throws StateError("Invalid <field>.").
namespace json {

std::optional<qint64> optInt(const QJsonObject &object, const QString &field);
qint64 requireInt(const QJsonObject &object, const QString &field);
std::optional<double> optDouble(const QJsonObject &object, const QString &field);
std::optional<QString> optString(const QJsonObject &object, const QString &field);
// A string value; none for any other type.
std::optional<QString> stringOrNone(const QJsonObject &object, const QString &field);
QString requireString(const QJsonObject &object, const QString &field);
QString stringOr(const QJsonObject &object, const QString &field, const QString &fallback = {});
bool boolOr(const QJsonObject &object, const QString &field, bool fallback = false);

// A number truncated to an integer (none past the integers a double holds exactly), or
// the text of a decimal integer (spaces around it allowed); none for anything else.
std::optional<qint64> lenientInteger(const QJsonValue &value);

// Throws StateError("Invalid <field>.").
[[noreturn]] void failInvalid(const QString &field);

// A key that is missing or null.
bool isAbsent(const QJsonValue &value);

// Strict readers of records whose keys have one JSON type: an absent or null key gives
// none (or the fallback); a present value of another type throws "Invalid <field>.".
// An integer is a JSON number without a fraction.
std::optional<qint64> integerOrNone(const QJsonObject &object, const QString &field);
qint64 requireInteger(const QJsonObject &object, const QString &field);
std::optional<QString> textOrNone(const QJsonObject &object, const QString &field);
QString textOr(const QJsonObject &object, const QString &field, const QString &fallback = {});
std::optional<bool> booleanOrNone(const QJsonObject &object, const QString &field);
bool booleanOr(const QJsonObject &object, const QString &field, bool fallback);
// An object value, or an empty one when absent or null.
QJsonObject objectOrEmpty(const QJsonObject &object, const QString &field);

// Writers: null for none.
QJsonValue orNull(const std::optional<QString> &value);
QJsonValue orNull(const std::optional<qint64> &value);

// A text as a JSON string literal, quotes included.
QString quoted(const QString &text);

// The text form of any JSON value (numbers without a trailing ".0", null as "").
QString textOf(const QJsonValue &value);

} // namespace json

// Whether an optional text is there and not empty.
inline bool hasText(const std::optional<QString> &text)
{
    return text && !text->isEmpty();
}

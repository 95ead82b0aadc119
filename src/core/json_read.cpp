/*
 * Reads fields out of JSON records in two styles and turns values back into JSON or text. The
 * lenient readers convert between numbers and text, and the optional ones give none for what they
 * cannot read. The strict readers accept one JSON type per key, treat absent and null alike, and
 * throw on a wrong type. Failures of both styles end in one helper that raises the same
 * StateError, and the variants with a fallback or a required value mostly wrap the optional ones.
 */
#include "core/json_read.h"

#include "core/errors.h"
#include "core/failure_kind.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace json {
namespace {

// Up to here a double holds each integer exactly; 2^53 + 1 would already round to 2^53.
constexpr double kExactDoubleInteger = 9007199254740992.0; // 2^53

// Being noreturn lets value-returning readers end with this call. The field name goes only into
// the English message, as in "Invalid port.", not into the failure's arguments.
[[noreturn]] void invalid(const QString &field)
{
    throw StateError(FailureKind::CloudInvalidResponse, QStringLiteral("Invalid ") + field + QLatin1Char('.'));
}

std::optional<double> numberOf(const QJsonValue &value, bool *present)
{
    *present = !(value.isUndefined() || value.isNull());
    if (value.isDouble())
        return value.toDouble();
    if (value.isString()) {
        // Text such as "inf" or "nan" can parse successfully, so finiteness is checked too; empty
        // text fails the parse.
        bool ok = false;
        const double parsed = value.toString().trimmed().toDouble(&ok);
        if (ok && std::isfinite(parsed))
            return parsed;
    }
    return std::nullopt;
}

} // namespace

std::optional<qint64> optInt(const QJsonObject &object, const QString &field)
{
    bool present = false;
    const auto number = numberOf(object.value(field), &present);
    if (!number)
        return std::nullopt;
    // Truncation goes toward zero: "3.9" gives 3 and -3.9 gives -3.
    return static_cast<qint64>(std::trunc(*number));
}

qint64 requireInt(const QJsonObject &object, const QString &field)
{
    if (auto value = optInt(object, field))
        return *value;
    // Reached for an absent field and for an unreadable one alike, since optInt gives none for
    // both.
    invalid(field);
}

std::optional<double> optDouble(const QJsonObject &object, const QString &field)
{
    bool present = false;
    return numberOf(object.value(field), &present);
}

std::optional<QString> optString(const QJsonObject &object, const QString &field)
{
    const QJsonValue value = object.value(field);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    // Any present type is converted, so true becomes "true" and an object becomes compact JSON.
    return textOf(value);
}

std::optional<QString> stringOrNone(const QJsonObject &object, const QString &field)
{
    const QJsonValue value = object.value(field);
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

QString requireString(const QJsonObject &object, const QString &field)
{
    const QJsonValue value = object.value(field);
    // Numbers pass as text, while booleans, arrays and objects throw; an empty string is accepted.
    if (value.isString() || value.isDouble())
        return textOf(value);
    invalid(field);
}

QString stringOr(const QJsonObject &object, const QString &field, const QString &fallback)
{
    // The fallback replaces only an absent or null field; an empty string is kept.
    return optString(object, field).value_or(fallback);
}

bool boolOr(const QJsonObject &object, const QString &field, bool fallback)
{
    const QJsonValue value = object.value(field);
    // No conversion here: 1 or "true" gives the fallback.
    return value.isBool() ? value.toBool() : fallback;
}

std::optional<qint64> lenientInteger(const QJsonValue &value)
{
    // Past 2^53 a double holds no exact integer, and past qint64 the cast is undefined.
    if (value.isDouble() && std::isfinite(value.toDouble()) && std::fabs(value.toDouble()) <= kExactDoubleInteger)
        return static_cast<qint64>(std::trunc(value.toDouble()));
    if (value.isString()) {
        bool ok = false;
        // Parsed as an integer, not through a double, so large values keep all their digits; "3.5"
        // or a value beyond qint64 gives none.
        const qint64 parsed = value.toString().trimmed().toLongLong(&ok, 10);
        if (ok)
            return parsed;
    }
    return std::nullopt;
}

bool isAbsent(const QJsonValue &value)
{
    return value.isUndefined() || value.isNull();
}

std::optional<qint64> integerOrNone(const QJsonObject &object, const QString &field)
{
    const QJsonValue value = object.value(field);
    if (isAbsent(value))
        return std::nullopt;
    // 5.0 reads as 5, while 5.5 and the text "5" throw. The 9.0e15 limit lies just under 2^53, so
    // the cast is exact.
    const double number = value.toDouble(std::nan(""));
    if (!value.isDouble() || std::trunc(number) != number || std::fabs(number) > 9.0e15)
        invalid(field);
    return static_cast<qint64>(number);
}

qint64 requireInteger(const QJsonObject &object, const QString &field)
{
    if (auto value = integerOrNone(object, field))
        return *value;
    invalid(field);
}

std::optional<QString> textOrNone(const QJsonObject &object, const QString &field)
{
    const QJsonValue value = object.value(field);
    if (isAbsent(value))
        return std::nullopt;
    if (!value.isString())
        invalid(field);
    return value.toString();
}

QString textOr(const QJsonObject &object, const QString &field, const QString &fallback)
{
    return textOrNone(object, field).value_or(fallback);
}

std::optional<bool> booleanOrNone(const QJsonObject &object, const QString &field)
{
    const QJsonValue value = object.value(field);
    if (isAbsent(value))
        return std::nullopt;
    if (!value.isBool())
        invalid(field);
    return value.toBool();
}

bool booleanOr(const QJsonObject &object, const QString &field, bool fallback)
{
    return booleanOrNone(object, field).value_or(fallback);
}

QJsonObject objectOrEmpty(const QJsonObject &object, const QString &field)
{
    const QJsonValue value = object.value(field);
    if (isAbsent(value))
        return {};
    if (!value.isObject())
        invalid(field);
    return value.toObject();
}

void failInvalid(const QString &field)
{
    // Gives callers outside this file the same error for their own checks.
    invalid(field);
}

QJsonValue orNull(const std::optional<QString> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonValue orNull(const std::optional<qint64> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QString quoted(const QString &text)
{
    // QJsonDocument escapes as JSON requires; the array brackets come off again.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // For the text a, the array is ["a"], five bytes; dropping the first and last leaves "a" with
    // its quotes.
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QString textOf(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        const double number = value.toDouble();
        // Whole numbers below the limit print as integers, so 3.0 gives "3" and never an exponent.
        if (std::trunc(number) == number && std::fabs(number) < 9.0e15)
            return QString::number(static_cast<qint64>(number));
        // Seventeen significant digits are enough to read the same double back, though 0.1 prints
        // as 0.10000000000000001.
        return QString::number(number, 'g', 17);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return {};
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    }
    return {};
}

} // namespace json

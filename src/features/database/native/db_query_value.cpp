/*
 * Converts one typed cell into display text, raw bytes or a UTC time, and supplies the number and
 * date formatting behind it. asString() switches on the type tag and reads the matching variant
 * alternative, passing floating-point values to doubleText() and date-times to dateTimeText().
 * doubleText() is a thin wrapper over doubleChars(), which writes into a caller's buffer so that
 * bulk callers can avoid a QString. The formatting functions hold no state. Numbers outside the
 * accepted range end in a StateError.
 */
#include "features/database/native/db_query_value.h"

#include "core/errors.h"
#include "core/failure_kind.h"

#include <QTimeZone>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

constexpr qint64 kMaxDateMillis = 8640000000000000LL;

} // namespace

DbValueType dbValueTypeFromInt(int value)
{
    // The bounds mirror the first and last enumerators, so a new DbValueType needs a change here
    // too. Without the check the cast would give a value that no switch case handles.
    if (value < 0 || value > 7) {
        const QString said = QStringLiteral("Unknown value for dbnative_query_value_type_t: ") + QString::number(value);
        throw StateError(FailureKind::DatabaseLibraryFailed, said, {said});
    }
    return static_cast<DbValueType>(value);
}

// Writes no terminating zero, so the caller must use the returned length.
int doubleChars(double value, char *out)
{
    const auto copy = [out](const char *text) {
        const int length = int(std::strlen(text));
        std::memcpy(out, text, size_t(length));
        return length;
    };
    if (std::isnan(value))
        return copy("NaN");
    if (std::isinf(value))
        return copy(value > 0 ? "Infinity" : "-Infinity");
    if (value == 0)
        return copy(std::signbit(value) ? "-0.0" : "0.0");
    // Shortest round-trip digits in scientific form: [-]d[.ddd]e±x.
    char scientific[40];
    const char *end = std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific).ptr;
    const char *mark = std::find(static_cast<const char *>(scientific), end, 'e');
    char digits[24];
    int count = 0;
    // Collects the digits without sign or point: -12.5 is "-1.25e+01" here and leaves "125".
    for (const char *c = scientific; c < mark; ++c)
        if (*c >= '0' && *c <= '9')
            digits[count++] = *c;
    int exponent = 0;
    // std::from_chars accepts a minus but no plus, so a '+' is stepped over while a '-' is left
    // for it to read.
    std::from_chars(mark + (mark[1] == '+' ? 2 : 1), end, exponent);
    char *o = out;
    if (value < 0)
        *o++ = '-';
    const double magnitude = std::fabs(value);
    // Very large and very small values keep an exponent: 1e21 gives "1e+21" and 1.5e-7 gives
    // "1.5e-7", without a padded exponent.
    if (magnitude >= 1e21 || magnitude < 1e-6) {
        *o++ = digits[0];
        if (count > 1) {
            *o++ = '.';
            o = std::copy(digits + 1, digits + count, o);
        }
        *o++ = 'e';
        if (exponent >= 0)
            *o++ = '+';
        o = std::to_chars(o, o + 8, exponent).ptr;
    } else if (exponent >= 0) {
        const int integerDigits = exponent + 1;
        // For 1500 the digits are "15" and integerDigits is 4, so two zeros are filled in and the
        // text is "1500.0".
        if (count <= integerDigits) {
            o = std::copy(digits, digits + count, o);
            o = std::fill_n(o, integerDigits - count, '0');
            *o++ = '.';
            *o++ = '0';
        } else {
            // For 12.5 the digits "125" are split after integerDigits = 2.
            o = std::copy(digits, digits + integerDigits, o);
            *o++ = '.';
            o = std::copy(digits + integerDigits, digits + count, o);
        }
    } else {
        *o++ = '0';
        *o++ = '.';
        // For 0.0015 the exponent is -3, so two zeros go between the point and "15".
        o = std::fill_n(o, -exponent - 1, '0');
        o = std::copy(digits, digits + count, o);
    }
    return int(o - out);
}

QString doubleText(double value)
{
    char text[40];
    return QString::fromLatin1(text, doubleChars(value, text));
}

QString dateTimeText(qint64 millis)
{
    if (millis > kMaxDateMillis || millis < -kMaxDateMillis) {
        const QString said = QStringLiteral("DateTime is outside valid range: ") + QString::number(millis);
        throw StateError(FailureKind::DatabaseLibraryFailed, said, {said});
    }
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(millis, QTimeZone::utc());
    const QDate date = time.date();
    // QDate's year -1 becomes 0 and prints as "0000", and -2 becomes -1 and prints as "-0001".
    const int year = date.year() <= 0 ? date.year() + 1 : date.year(); // QDate has no year 0
    QString yearText;
    if (year > 9999 || year < -9999)
        yearText = (year < 0 ? QStringLiteral("-") : QStringLiteral("+")) + QStringLiteral("%1").arg(std::abs(year), 6, 10, QLatin1Char('0'));
    else
        yearText = (year < 0 ? QStringLiteral("-") : QString()) + QStringLiteral("%1").arg(std::abs(year), 4, 10, QLatin1Char('0'));
    const QTime clock = time.time();
    return yearText + QStringLiteral("-%1-%2T%3:%4:%5.%6Z")
        .arg(date.month(), 2, 10, QLatin1Char('0')).arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(clock.hour(), 2, 10, QLatin1Char('0')).arg(clock.minute(), 2, 10, QLatin1Char('0'))
        .arg(clock.second(), 2, 10, QLatin1Char('0')).arg(clock.msec(), 3, 10, QLatin1Char('0'));
}

std::optional<QString> DbQueryValue::asString() const
{
    switch (_type) {
    case DbValueType::null_:
        return std::nullopt;
    case DbValueType::bytes:
        return QString::fromUtf8(std::get<QByteArray>(_value));
    case DbValueType::int_:
        return QString::number(std::get<qint64>(_value));
    case DbValueType::uint_:
        // unsignedInteger() stored the same 64 bits as signed, so a stored -1 reads back as
        // 18446744073709551615.
        return QString::number(static_cast<quint64>(std::get<qint64>(_value)));
    case DbValueType::float_:
    case DbValueType::double_:
        // The tag decides which alternative is read, and std::get throws if they disagree. real()
        // takes its tag from the caller, which must therefore pass float_ or double_.
        return doubleText(std::get<double>(_value));
    case DbValueType::dateTime:
        return dateTimeText(std::get<qint64>(_value));
    case DbValueType::string:
        return std::get<QString>(_value);
    }
    return std::nullopt;
}

QByteArray DbQueryValue::asBytes() const
{
    if (_type == DbValueType::bytes)
        return std::get<QByteArray>(_value);
    if (_type == DbValueType::string)
        return std::get<QString>(_value).toUtf8();
    // NULL and numbers also give an empty array, so only type() tells them from an empty value.
    return {};
}

std::optional<QDateTime> DbQueryValue::asDateTimeUtc() const
{
    if (_type != DbValueType::dateTime)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(std::get<qint64>(_value), QTimeZone::utc());
}

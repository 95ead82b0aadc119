#include "features/database/native/db_query_value.h"

#include "core/errors.h"

#include <QTimeZone>
#include <charconv>
#include <cmath>

namespace {

constexpr qint64 kMaxDateMillis = 8640000000000000LL;

} // namespace

DbValueType dbValueTypeFromInt(int value)
{
    if (value < 0 || value > 7)
        throw StateError(QStringLiteral("Unknown value for dbnative_query_value_type_t: ") + QString::number(value));
    return static_cast<DbValueType>(value);
}

QString doubleText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    if (value == 0)
        return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");
    char digits[64];
    // Shortest round-trip digits in scientific form: d.ddde±x.
    const auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::scientific);
    std::string text(digits, result.ptr);
    const size_t e = text.find('e');
    std::string mantissa = text.substr(0, e);
    const int exponent = std::stoi(text.substr(e + 1));
    const bool negative = mantissa[0] == '-';
    if (negative)
        mantissa.erase(0, 1);
    std::string significant;
    for (char c : mantissa)
        if (c != '.')
            significant.push_back(c);
    const double magnitude = std::fabs(value);
    std::string out;
    if (magnitude >= 1e21 || magnitude < 1e-6) {
        out = significant.substr(0, 1);
        if (significant.size() > 1)
            out += "." + significant.substr(1);
        out += exponent >= 0 ? "e+" + std::to_string(exponent) : "e" + std::to_string(exponent);
    } else if (exponent >= 0) {
        const size_t integerDigits = static_cast<size_t>(exponent) + 1;
        if (significant.size() <= integerDigits) {
            out = significant + std::string(integerDigits - significant.size(), '0') + ".0";
        } else {
            out = significant.substr(0, integerDigits) + "." + significant.substr(integerDigits);
        }
    } else {
        out = "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + significant;
    }
    return QString::fromStdString(negative ? "-" + out : out);
}

QString dateTimeText(qint64 millis)
{
    if (millis > kMaxDateMillis || millis < -kMaxDateMillis)
        throw StateError(QStringLiteral("DateTime is outside valid range: ") + QString::number(millis));
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(millis, QTimeZone::utc());
    const QDate date = time.date();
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
        return QString::number(static_cast<quint64>(std::get<qint64>(_value)));
    case DbValueType::float_:
    case DbValueType::double_:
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
    return {};
}

std::optional<QDateTime> DbQueryValue::asDateTimeUtc() const
{
    if (_type != DbValueType::dateTime)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(std::get<qint64>(_value), QTimeZone::utc());
}

#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>
#include <variant>

// One cell as the native library sent it (dbnative_query_value_type_t).
enum class DbValueType { null_ = 0, bytes = 1, int_ = 2, uint_ = 3, float_ = 4, double_ = 5, dateTime = 6, string = 7 };

// Throws ArgumentError-like StateError "Unknown value for dbnative_query_value_type_t: N".
DbValueType dbValueTypeFromInt(int value);

class DbQueryValue {
public:
    DbQueryValue() = default;
    static DbQueryValue null() { return {}; }
    static DbQueryValue bytes(QByteArray value) { return {DbValueType::bytes, std::move(value)}; }
    static DbQueryValue integer(qint64 value) { return {DbValueType::int_, value}; }
    static DbQueryValue unsignedInteger(quint64 value) { return {DbValueType::uint_, static_cast<qint64>(value)}; }
    static DbQueryValue real(DbValueType type, double value) { return {type, value}; }
    static DbQueryValue dateTime(qint64 millis) { return {DbValueType::dateTime, millis}; }
    static DbQueryValue string(QString value) { return {DbValueType::string, std::move(value)}; }

    DbValueType type() const { return _type; }
    // Display text; absent for NULL. Throws StateError for a date-time out of range.
    std::optional<QString> asString() const;
    QByteArray asBytes() const;
    std::optional<QDateTime> asDateTimeUtc() const;

    bool operator==(const DbQueryValue &) const = default;

private:
    using Value = std::variant<std::monostate, QByteArray, qint64, double, QString>;
    DbQueryValue(DbValueType type, Value value) : _type(type), _value(std::move(value)) {}

    DbValueType _type = DbValueType::null_;
    Value _value;
};

// The shortest decimal that reads back as the same double: "1.0", "1e+21", "1.5e-7".
QString doubleText(double value);
// The same into out (40 characters are enough); gives the length.
int doubleChars(double value, char *out);
// 2024-03-05T07:08:09.010Z; years past 9999 either way in six digits with a sign.
QString dateTimeText(qint64 millis);

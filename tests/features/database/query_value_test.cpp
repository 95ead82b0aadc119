// How cells of the native library read as text.
#include "core/errors.h"
#include "features/database/native/db_query_value.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

TEST(DbQueryValue, TextOfEachKind)
{
    const std::pair<DbQueryValue, std::optional<QString>> cases[] = {
        {DbQueryValue::null(), std::nullopt},
        {DbQueryValue::string(QString()), QString()},
        {DbQueryValue::bytes(QByteArray("h\xc3\xa9")), QStringLiteral("hé")},
        {DbQueryValue::bytes(QByteArray("\xff")), QString(QChar(0xFFFD))},
        {DbQueryValue::integer(-5), QStringLiteral("-5")},
        {DbQueryValue::unsignedInteger(std::numeric_limits<quint64>::max()), QStringLiteral("18446744073709551615")},
        {DbQueryValue::real(DbValueType::float_, 1.5f), QStringLiteral("1.5")},
        {DbQueryValue::real(DbValueType::float_, 3.0f), QStringLiteral("3.0")},
        {DbQueryValue::real(DbValueType::float_, static_cast<double>(0.1f)), QStringLiteral("0.10000000149011612")},
        {DbQueryValue::real(DbValueType::double_, 1e21), QStringLiteral("1e+21")},
        {DbQueryValue::real(DbValueType::double_, 1.5e-7), QStringLiteral("1.5e-7")},
        {DbQueryValue::real(DbValueType::double_, 123456.789), QStringLiteral("123456.789")},
        {DbQueryValue::real(DbValueType::double_, 0.000123), QStringLiteral("0.000123")},
        {DbQueryValue::real(DbValueType::double_, -0.0), QStringLiteral("-0.0")},
        {DbQueryValue::real(DbValueType::double_, 100.0), QStringLiteral("100.0")},
        {DbQueryValue::real(DbValueType::double_, std::numeric_limits<double>::quiet_NaN()), QStringLiteral("NaN")},
        {DbQueryValue::real(DbValueType::double_, -std::numeric_limits<double>::infinity()), QStringLiteral("-Infinity")},
        {DbQueryValue::dateTime(0), QStringLiteral("1970-01-01T00:00:00.000Z")},
        {DbQueryValue::dateTime(1709622489010), QStringLiteral("2024-03-05T07:08:09.010Z")},
        {DbQueryValue::dateTime(-1), QStringLiteral("1969-12-31T23:59:59.999Z")},
        {DbQueryValue::dateTime(253402300800000), QStringLiteral("+010000-01-01T00:00:00.000Z")},
    };
    for (const auto &[value, text] : cases)
        EXPECT_EQ(value.asString(), text) << (text ? text->toStdString() : "null");
}

TEST(DbQueryValue, BytesAndDatesOfEachKind)
{
    EXPECT_EQ(DbQueryValue::string(QStringLiteral("é")).asBytes(), QByteArray("\xc3\xa9"));
    EXPECT_EQ(DbQueryValue::integer(3).asBytes(), QByteArray());
    EXPECT_TRUE(DbQueryValue::dateTime(5).asDateTimeUtc().has_value());
    EXPECT_FALSE(DbQueryValue::integer(5).asDateTimeUtc().has_value());
    EXPECT_THROW(DbQueryValue::dateTime(8640000000000001LL).asString(), StateError);
    EXPECT_THROW(dbValueTypeFromInt(8), StateError);
}

} // namespace

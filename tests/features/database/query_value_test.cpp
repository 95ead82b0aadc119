// How cells of the native library read as text.
#include "core/errors.h"
#include "features/database/native/db_query_value.h"
#include "features/database/native/db_row_batch.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

TEST(DbQueryValue, TextOfEachKind)
{
    // A null value has no text at all, while an empty string has empty text. Reals print the
    // shortest digits that read back as the same double, with .0 added to whole numbers; 0.1f
    // widened to double thus gives 0.10000000149011612. Date-times count milliseconds from 1970 in
    // UTC, so -1 is the last millisecond of 1969, and a year past 9999 takes a sign and six
    // digits.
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
    // QString treats null and empty as equal, but std::nullopt differs from both, so a null value
    // cannot pass as empty text.
    for (const auto &[value, text] : cases)
        EXPECT_EQ(value.asString(), text) << (text ? text->toStdString() : "null");
}

TEST(DbQueryValue, BytesAndDatesOfEachKind)
{
    EXPECT_EQ(DbQueryValue::string(QStringLiteral("é")).asBytes(), QByteArray("\xc3\xa9"));
    // A number has no byte form here and gives an empty array, not its digits.
    EXPECT_EQ(DbQueryValue::integer(3).asBytes(), QByteArray());
    EXPECT_TRUE(DbQueryValue::dateTime(5).asDateTimeUtc().has_value());
    // The kind decides, not the number: the same 5 is a date when stored as one and none when
    // stored as an integer.
    EXPECT_FALSE(DbQueryValue::integer(5).asDateTimeUtc().has_value());
    // This is one millisecond past 100,000,000 days from the epoch; it throws instead of giving a
    // text.
    EXPECT_THROW(DbQueryValue::dateTime(8640000000000001LL).asString(), StateError);
    EXPECT_THROW(dbValueTypeFromInt(8), StateError);
}

// Cells of a batch as the library sends them (8 bytes for numbers and date-times) read as
// the same values, and their text appended in place is the value's text in UTF-8.
TEST(DbRowBatch, CellsReadAsTheirValuesAndText)
{
    struct Case {
        DbValueType type;
        QByteArray raw;
        std::optional<QString> text;
    };
    // Copies the value's bytes in the machine's own order. The size follows the argument's type,
    // which is why the cases spell out qint64 or double; a plain int would give 4 bytes instead of
    // 8.
    const auto raw = [](auto value) { return QByteArray(reinterpret_cast<const char *>(&value), sizeof value); };
    // The reals sit on both sides of the switch to exponent form: 9.5e20 is written out and 1e21
    // is not, 1e-6 is written out and -1.5e-7 is not.
    const Case cases[] = {
        {DbValueType::null_, {}, std::nullopt},
        {DbValueType::string, {}, QString()},
        {DbValueType::string, QByteArray("h\xc3\xa9"), QStringLiteral("hé")},
        {DbValueType::bytes, QByteArray("\xff"), QString(QChar(0xFFFD))},
        {DbValueType::int_, raw(qint64(-5)), QStringLiteral("-5")},
        {DbValueType::uint_, raw(std::numeric_limits<quint64>::max()), QStringLiteral("18446744073709551615")},
        {DbValueType::float_, raw(double(0.1f)), QStringLiteral("0.10000000149011612")},
        {DbValueType::double_, raw(1e21), QStringLiteral("1e+21")},
        {DbValueType::double_, raw(9.5e20), QStringLiteral("950000000000000000000.0")},
        {DbValueType::double_, raw(-1.5e-7), QStringLiteral("-1.5e-7")},
        {DbValueType::double_, raw(1e-6), QStringLiteral("0.000001")},
        {DbValueType::double_, raw(523417.2394857291), QStringLiteral("523417.2394857291")},
        {DbValueType::double_, raw(-0.0), QStringLiteral("-0.0")},
        {DbValueType::double_, raw(100.0), QStringLiteral("100.0")},
        {DbValueType::double_, raw(std::numeric_limits<double>::infinity()), QStringLiteral("Infinity")},
        {DbValueType::dateTime, raw(qint64(-1)), QStringLiteral("1969-12-31T23:59:59.999Z")},
    };
    // The cases form a single row, so a cell's number is also its index in cases.
    DbRowBatch batch;
    for (const Case &c : cases)
        batch.appendCell(c.type, c.raw.constData(), c.raw.size());
    batch.endRow();
    // These two checks stop the test on a mismatch, because the loop below indexes cases by cell
    // number and a larger count would read past the end.
    ASSERT_EQ(batch.rowCount(), 1);
    ASSERT_EQ(batch.cellCount(0), int(std::size(cases)));
    for (int cell = 0; cell < batch.cellCount(0); ++cell) {
        const Case &c = cases[cell];
        const std::string name = c.text.value_or(QStringLiteral("null")).toStdString();
        EXPECT_EQ(batch.type(cell), c.type) << name;
        EXPECT_EQ(batch.value(cell).asString(), c.text) << name;
        // The buffer starts with x to show that text is added after what is already there.
        QByteArray appended("x");
        // The result tells null from empty: a null cell returns false, an empty string returns
        // true, and both leave the buffer at x.
        EXPECT_EQ(batch.appendText(cell, appended), c.text.has_value()) << name;
        EXPECT_EQ(appended, "x" + c.text.value_or(QString()).toUtf8()) << name;
    }
}

} // namespace

/*
 * Checks how the json helpers read integers, strings and display text out of JSON values. The
 * optional readers answer nullopt for what they cannot read, the required ones throw StateError,
 * and textOf gives a printable form. Each test builds its own values and shares nothing with the
 * others.
 */
#include "core/errors.h"
#include "core/json_read.h"

#include <gtest/gtest.h>
#include <limits>

TEST(JsonRead, NumbersArriveAsIntegersDecimalsOrText)
{
    const QJsonObject record{{"a", 7}, {"b", 7.9}, {"c", " 12 "}, {"d", "x"}, {"e", QJsonValue::Null}};
    EXPECT_EQ(json::optInt(record, "a"), 7);
    EXPECT_EQ(json::optInt(record, "b"), 7);
    EXPECT_EQ(json::optInt(record, "c"), 12);
    EXPECT_EQ(json::optInt(record, "d"), std::nullopt);
    EXPECT_EQ(json::optInt(record, "e"), std::nullopt);
    // An absent key answers just like a null or unreadable text, so a caller cannot tell the three
    // apart.
    EXPECT_EQ(json::optInt(record, "missing"), std::nullopt);
}

// Ids and ports of older records: a number is cut to an integer; text must be an integer
// itself (it is read exactly, not through a double).
TEST(JsonRead, LenientIntegersTruncateNumbersAndReadIntegerText)
{
    struct Case {
        QJsonValue value;
        std::optional<qint64> expected;
    };
    // 9007199254740993 is 2^53 + 1, which a double would round to 9007199254740992. 1e19 lies
    // above the qint64 maximum of about 9.22e18, so it gives nullopt where a plain cast would
    // overflow.
    const Case cases[] = {
        {7, 7},
        {-7.9, -7},
        {" 12 ", 12},
        {"9007199254740993", 9007199254740993LL},
        {"7.9", std::nullopt},
        {"x", std::nullopt},
        {true, std::nullopt},
        {QJsonValue::Null, std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
        {1e19, std::nullopt},
        {-1e19, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(json::lenientInteger(c.value), c.expected) << qPrintable(json::textOf(c.value));
}

TEST(JsonRead, BadRequiredValueNamesTheField)
{
    const QJsonObject record{{"id", "abc"}};
    try {
        json::requireInt(record, "id");
        FAIL() << "expected StateError";
    } catch (const StateError &error) {
        EXPECT_EQ(error.message(), "Invalid id.");
    }
    // An array is refused, not turned into text as textOf would do.
    EXPECT_THROW(json::requireString(QJsonObject{{"name", QJsonArray{}}}, "name"), StateError);
}

TEST(JsonRead, TextFormOfValues)
{
    EXPECT_EQ(json::textOf(QJsonValue(1)), "1");
    EXPECT_EQ(json::textOf(QJsonValue(1.5)), "1.5");
    EXPECT_EQ(json::textOf(QJsonValue(true)), "true");
    EXPECT_EQ(json::textOf(QJsonValue(QJsonValue::Null)), "");
    EXPECT_EQ(json::textOf(QJsonObject{{"k", 1}}), "{\"k\":1}");
}

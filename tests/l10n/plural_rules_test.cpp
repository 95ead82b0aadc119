/*
 * Checks the choice of plural form at two levels. pluralFormFor gives 0 and 1 forms of their own
 * and leaves other counts to the language, while pluralCategory applies the language's rule alone.
 * The table of the first test runs through formFor, which turns the result into a name so that a
 * failed row reads clearly.
 */
#include "l10n/plural_rules.h"

#include <gtest/gtest.h>

namespace {
const char *formName(PluralCategory category)
{
    switch (category) {
    case PluralCategory::Zero:
        return "zero";
    case PluralCategory::One:
        return "one";
    case PluralCategory::Two:
        return "two";
    case PluralCategory::Few:
        return "few";
    case PluralCategory::Many:
        return "many";
    case PluralCategory::Other:
        return "other";
    }
    // Reached only by a value outside the enum; a real string keeps the comparison and its failure
    // message readable.
    return "?";
}

const char *formFor(const char *language, qint64 count)
{
    return formName(pluralFormFor(QString::fromLatin1(language), count));
}
} // namespace

TEST(PluralRule, ExactZeroAndOneComeFirstThenTheLanguagesCategory)
{
    struct Row {
        const char *language;
        qint64 count;
        const char *form;
    };
    // Russian goes by the last digits: 21 and 101 end in 1 and take "one", 22 takes "few", but 11,
    // 111 and 112 end in 11 or 12 and take "many". Spanish and French use "many" for a round
    // million.
    const Row rows[] = {
        {"de", 0, "zero"}, {"de", 1, "one"}, {"de", 2, "other"}, {"de", 11, "other"}, {"de", 21, "other"},
        {"de", 101, "other"}, {"de", 1000, "other"},
        {"en", 0, "zero"}, {"en", 1, "one"}, {"en", 2, "other"}, {"en", 21, "other"}, {"en", 1000, "other"},
        {"es", 0, "zero"}, {"es", 1, "one"}, {"es", 21, "other"}, {"es", 1000000, "many"},
        // French puts 0 and 1 in "one", but the exact rules settle them first.
        {"fr", 0, "zero"}, {"fr", 1, "one"}, {"fr", 2, "other"}, {"fr", 21, "other"}, {"fr", 1000000, "many"},
        {"ru", 0, "zero"}, {"ru", 1, "one"}, {"ru", 2, "few"}, {"ru", 4, "few"}, {"ru", 5, "many"},
        {"ru", 11, "many"}, {"ru", 12, "many"}, {"ru", 14, "many"}, {"ru", 21, "one"}, {"ru", 22, "few"},
        {"ru", 25, "many"}, {"ru", 31, "one"}, {"ru", 101, "one"}, {"ru", 111, "many"}, {"ru", 112, "many"},
        {"ru", 1000, "many"}, {"ru", 1001, "one"}, {"ru", 1002, "few"},
        {"tr", 0, "zero"}, {"tr", 1, "one"}, {"tr", 21, "other"}, {"tr", 101, "other"},
        {"uz", 0, "zero"}, {"uz", 1, "one"}, {"uz", 21, "other"}, {"uz", 101, "other"},
        {"zh", 0, "zero"}, {"zh", 1, "one"}, {"zh", 2, "other"}, {"zh", 21, "other"}, {"zh", 1000, "other"},
    };
    for (const Row &row : rows)
        EXPECT_STREQ(formFor(row.language, row.count), row.form) << row.language << " " << row.count;
}

TEST(PluralRule, CategoriesFollowTheMagnitudeAndUnknownLanguagesHaveOnlyOther)
{
    EXPECT_EQ(pluralCategory(QStringLiteral("ru"), 3), PluralCategory::Few);
    EXPECT_EQ(pluralCategory(QStringLiteral("ru"), 12), PluralCategory::Many);
    // The sign is dropped before the rule applies: -21 counts as 21, -3 as 3.
    EXPECT_EQ(pluralCategory(QStringLiteral("ru"), -21), PluralCategory::One);
    EXPECT_EQ(pluralCategory(QStringLiteral("ru"), -3), PluralCategory::Few);
    EXPECT_EQ(pluralCategory(QStringLiteral("es"), 2000000), PluralCategory::Many);
    EXPECT_EQ(pluralCategory(QStringLiteral("xx"), 21), PluralCategory::Other);
    // The exact rule for 1 holds even where the language is unknown and its category would be
    // "other".
    EXPECT_STREQ(formFor("xx", 1), "one");
}

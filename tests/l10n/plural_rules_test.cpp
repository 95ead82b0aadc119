#include "l10n/plural_rules.h"

#include <gtest/gtest.h>

namespace {
QString formFor(const char *language, qint64 count)
{
    return pluralForm(QString::fromLatin1(language), count, QStringLiteral("zero"), QStringLiteral("one"),
                      QStringLiteral("other"));
}
} // namespace

TEST(PluralRule, ExactZeroAndOneComeFirstThenTheLanguagesCategory)
{
    struct Row {
        const char *language;
        qint64 count;
        const char *form;
    };
    const Row rows[] = {
        {"de", 0, "zero"}, {"de", 1, "one"}, {"de", 2, "other"}, {"de", 11, "other"}, {"de", 21, "other"},
        {"de", 101, "other"}, {"de", 1000, "other"},
        {"en", 0, "zero"}, {"en", 1, "one"}, {"en", 2, "other"}, {"en", 21, "other"}, {"en", 1000, "other"},
        {"es", 0, "zero"}, {"es", 1, "one"}, {"es", 21, "other"}, {"es", 1000000, "other"},
        // French puts 0 and 1 in "one", but the exact rules settle them first.
        {"fr", 0, "zero"}, {"fr", 1, "one"}, {"fr", 2, "other"}, {"fr", 21, "other"}, {"fr", 1000000, "other"},
        {"ru", 0, "zero"}, {"ru", 1, "one"}, {"ru", 2, "other"}, {"ru", 5, "other"}, {"ru", 11, "other"},
        {"ru", 21, "one"}, {"ru", 31, "one"}, {"ru", 101, "one"}, {"ru", 111, "other"}, {"ru", 1000, "other"},
        {"ru", 1001, "one"},
        {"tr", 0, "zero"}, {"tr", 1, "one"}, {"tr", 21, "other"}, {"tr", 101, "other"},
        {"uz", 0, "zero"}, {"uz", 1, "one"}, {"uz", 21, "other"}, {"uz", 101, "other"},
        {"zh", 0, "zero"}, {"zh", 1, "one"}, {"zh", 2, "other"}, {"zh", 21, "other"}, {"zh", 1000, "other"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(formFor(row.language, row.count), QString::fromLatin1(row.form)) << row.language << " " << row.count;
}

TEST(PluralRule, CldrCategoriesWithoutAFormFallToOther)
{
    EXPECT_EQ(pluralCategory(QStringLiteral("ru"), 3), PluralCategory::Few);
    EXPECT_EQ(pluralCategory(QStringLiteral("ru"), 12), PluralCategory::Many);
    EXPECT_EQ(pluralCategory(QStringLiteral("ru"), -21), PluralCategory::One);
    EXPECT_EQ(pluralCategory(QStringLiteral("es"), 2000000), PluralCategory::Many);
    EXPECT_EQ(formFor("ru", 3), QStringLiteral("other"));
    EXPECT_EQ(formFor("ru", 14), QStringLiteral("other"));
    EXPECT_EQ(pluralCategory(QStringLiteral("xx"), 21), PluralCategory::Other);
}

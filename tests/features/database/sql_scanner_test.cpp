/*
 * Checks the scanner that steps through a text and keeps cursor, line and column in its public
 * pos. It starts on the first character, and next() moves only while another one follows, so a
 * full walk ends on the last character and not behind it. The tests cover the counting of line
 * breaks, bounded moves, and cutting text by a start and an end that both belong to the result.
 */
#include "features/database/sql/scanner.h"

#include <gtest/gtest.h>

using sql::Pos;
using sql::Scanner;

namespace {

Pos walkToEnd(const QString &text)
{
    Scanner scanner(text);
    while (scanner.next()) {
    }
    return scanner.pos;
}

} // namespace

TEST(SqlScanner, CountsEachLineBreakOnce)
{
    struct Case {
        QString text;
        Pos last;
    };
    const Case cases[] = {
        {QStringLiteral("x\r\ny"), {3, 2, 1}},
        {QStringLiteral("x\ry"), {2, 2, 1}},
        {QStringLiteral("x\n\ny"), {3, 3, 1}},
        {QStringLiteral("ab"), {1, 1, 2}},
        {QStringLiteral("\r\r\n"), {2, 2, 2}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(walkToEnd(c.text), c.last) << c.text.toStdString();
}

TEST(SqlScanner, MovesOnlyWhenCharactersFollow)
{
    Scanner scanner(QStringLiteral("abc"));
    EXPECT_TRUE(scanner.nextN(0));
    // From cursor 0 a move by 3 would need a fourth character. It fails as a whole and leaves the
    // cursor where it was, with no partial move.
    EXPECT_FALSE(scanner.nextN(3));
    EXPECT_EQ(scanner.pos.cursor, 0);
    EXPECT_TRUE(scanner.nextN(2));
    EXPECT_EQ(scanner.pos.cursor, 2);
    EXPECT_FALSE(scanner.next());
    EXPECT_EQ(scanner.nextCharN(), u'\0');
    EXPECT_TRUE(scanner.nextN(0));

    Scanner empty(QString{});
    EXPECT_FALSE(empty.hasNext());
    // A move by 0 succeeds even on the last character, but fails in an empty text, where there is
    // no character to stand on.
    EXPECT_FALSE(empty.nextN(0));
}

TEST(SqlScanner, ComparesAndCutsText)
{
    Scanner scanner(QStringLiteral("select"));
    EXPECT_TRUE(scanner.startWith(u"sel"));
    EXPECT_FALSE(scanner.startWith(u""));
    EXPECT_FALSE(scanner.startWith(u"selected"));
    EXPECT_EQ(scanner.subString({1, 1, 2}, {3, 1, 4}), QStringLiteral("ele"));
    EXPECT_EQ(scanner.subString({2, 1, 3}, {2, 1, 3}), QStringLiteral("l"));
    // A reversed range, or one that reaches cursor 6 in a text of six characters, gives an empty
    // string and is not clamped.
    EXPECT_EQ(scanner.subString({3, 1, 4}, {2, 1, 3}), QString());
    EXPECT_EQ(scanner.subString({0, 1, 1}, {6, 1, 7}), QString());
    EXPECT_EQ(scanner.subString({6, 1, 7}, {6, 1, 7}), QString());
}

/*
 * Checks the compact store for result rows and the three text formats a result can be copied in.
 * The store tests append rows and read them back, looking at null against empty text, cell
 * lengths, uneven widths and copies that go on separately. The format tests build a small result
 * and compare the encoded text exactly. Both halves rest on the same rule, that a row may have
 * fewer or more cells than there are columns.
 */
#include "features/database_services/results/database_result_format_service.h"

#include <gtest/gtest.h>

namespace {

using Cell = std::optional<QString>;

// Does not check widths: short and long rows go in as given, which the encoder tests depend on.
// The column type is the same throughout because these tests do not look at it.
DatabaseQueryResult resultOf(const QStringList &columns, const QList<QList<Cell>> &rows)
{
    DatabaseQueryResult result;
    for (const QString &name : columns)
        result.columns.append({name, QStringLiteral("char")});
    for (const QList<Cell> &row : rows)
        result.rows.appendRow(row);
    return result;
}

QString encoded(const DatabaseQueryResult &result, DatabaseResultFormat format)
{
    return DatabaseResultFormatService().encode(result, format);
}

TEST(CompactRows, KeepsTextNullAndRaggedRows)
{
    DatabaseRows rows;
    rows.appendRow({QStringLiteral("a"), std::nullopt, QString()});
    rows.appendRow({});
    rows.appendRow({QStringLiteral("long text")});
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows.row(0), (QList<Cell>{QStringLiteral("a"), std::nullopt, QString()}));
    // An empty string is a value and not null; only the std::nullopt cell reports null.
    EXPECT_FALSE(rows.isNull(0, 2));
    EXPECT_TRUE(rows.isNull(0, 1));
    EXPECT_EQ(rows.cellCount(1), 0);
    EXPECT_EQ(rows.text(2, 0), QStringLiteral("long text"));
    // Reading past the end of a row gives null instead of failing, which is how short rows can be
    // read by column.
    EXPECT_EQ(rows.cell(2, 5), std::nullopt);
}

// Cells longer than a length byte, multi-byte text, and a row of another width after
// rows of one width all read back as they went in.
TEST(CompactRows, KeepsLongCellsAndRowsOfChangingWidth)
{
    // In UTF-8 each é takes two bytes, so this cell is 140000 bytes long, more than a 16-bit
    // length could hold.
    const QString wide(70000, QChar(0x00e9));
    // Lengths 253 and 254 lie next to each other just below the 255 a byte can hold, so a mistake
    // where the length form changes would show in one of them.
    const QString edge(253, QLatin1Char('x'));
    DatabaseRows rows;
    rows.appendRow({QStringLiteral("1"), wide});
    rows.appendRow({edge, edge + QLatin1Char('y')});
    rows.appendRow({std::nullopt, QStringLiteral("ünï"), QStringLiteral("c")});
    rows.appendRow({QStringLiteral("last"), QString()});
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows.row(0), (QList<Cell>{QStringLiteral("1"), wide}));
    EXPECT_EQ(rows.row(1), (QList<Cell>{edge, edge + QLatin1Char('y')}));
    EXPECT_EQ(rows.row(2), (QList<Cell>{std::nullopt, QStringLiteral("ünï"), QStringLiteral("c")}));
    EXPECT_EQ(rows.row(3), (QList<Cell>{QStringLiteral("last"), QString()}));
    EXPECT_EQ(rows.utf8(2, 1), QByteArrayView("\xc3\xbcn\xc3\xaf"));
    EXPECT_EQ(rows.cellCount(2), 3);
}

// A copy keeps the rows it had while the original goes on appending, and appending to
// the copy then does not disturb the original.
TEST(CompactRows, CopiesKeepTheirRows)
{
    DatabaseRows original;
    original.appendRow({QStringLiteral("a")});
    const DatabaseRows snapshot = original;
    original.appendRow({QStringLiteral("b")});
    EXPECT_EQ(snapshot.size(), 1);
    // Original and branch now both hold a different row 1 after the same row 0. Writing either one
    // into shared storage without separating them would overwrite the other.
    DatabaseRows branch = snapshot;
    branch.appendRow({QStringLiteral("other"), std::nullopt});
    EXPECT_EQ(original.size(), 2);
    EXPECT_EQ(original.row(1), (QList<Cell>{QStringLiteral("b")}));
    EXPECT_EQ(branch.size(), 2);
    EXPECT_EQ(branch.row(1), (QList<Cell>{QStringLiteral("other"), std::nullopt}));
    EXPECT_EQ(snapshot.size(), 1);
    EXPECT_EQ(snapshot.row(0), (QList<Cell>{QStringLiteral("a")}));
    EXPECT_NE(original, branch);
}

// Rows spread over several text blocks (a few MiB each) and pages of row starts read back
// whole, also through a copy taken half way that then appends rows of its own.
TEST(CompactRows, RowsAcrossTextBlocksAndBranchingCopies)
{
    // Lengths run from 200 to 396 and letters repeat every 26 rows, so a row read from the wrong
    // place seldom matches. Row 51, for example, gives 204 times "z". Over 70000 rows this makes
    // about 20 MB of text, enough to fill several blocks.
    const auto cellOf = [](int row) { return QString(200 + row % 50 * 4, QChar(u'a' + row % 26)); };
    DatabaseRows rows;
    DatabaseRows half;
    for (int row = 0; row < 70000; ++row) {
        // Every third row ends in an empty string and the others in null, so the difference is
        // checked across blocks too.
        rows.appendRow({QString::number(row), cellOf(row), row % 3 ? std::optional<QString>() : QString()});
        if (row == 65999)
            half = rows;
    }
    half.appendRow({QStringLiteral("own")});
    ASSERT_EQ(rows.size(), 70000);
    ASSERT_EQ(half.size(), 66001);
    // The step of 997 shares no factor with 3, 26 or 50, so the samples go through varying
    // lengths, letters and null patterns while only 71 rows are compared.
    for (int row = 0; row < 70000; row += 997) {
        const QList<Cell> expected{QString::number(row), cellOf(row), row % 3 ? std::optional<QString>() : QString()};
        EXPECT_EQ(rows.row(row), expected) << row;
        if (row < 66000) {
            EXPECT_EQ(half.row(row), expected) << row;
        }
    }
    EXPECT_EQ(rows.row(69999).at(1), cellOf(69999));
    EXPECT_EQ(half.row(65999).at(1), cellOf(65999));
    EXPECT_EQ(half.row(66000), (QList<Cell>{QStringLiteral("own")}));
    // The copy has put "own" at this index, and the original must still hold its own row there.
    EXPECT_EQ(rows.row(66000).at(0), QStringLiteral("66000"));
}

// The booleans' words kept by their length byte alone read back as words, the cells after
// them where they were; rows between the kept row starts, ragged and long ones among them,
// are found from any row, also through a copy taken between two kept starts.
TEST(CompactRows, BooleanWordsAndRowsBetweenKeptStarts)
{
    // Next to the exact words stand near misses, another case, one letter more and one less, which
    // must come back unchanged and not as a boolean.
    const QList<Cell> words{QStringLiteral("true"), QStringLiteral("false"), QStringLiteral("True"),
                            QStringLiteral("truex"), QStringLiteral("fals"), QString(), std::nullopt};
    // Gives a row one to four words and then a tail cell, which is long in every ninth row. Row 36
    // has one word, index 36 % 7 = 1 or "false", and a tail of 336 letters.
    const auto rowOf = [&](int row) {
        QList<Cell> cells;
        for (int cell = 0; cell < 1 + row % 4; ++cell)
            cells.append(words.at((row + cell) % words.size()));
        cells.append(row % 9 == 0 ? QString(300 + row, QLatin1Char('l')) : QString::number(row));
        return cells;
    };
    DatabaseRows rows;
    DatabaseRows copy;
    for (int row = 0; row < 100; ++row) {
        rows.appendRow(rowOf(row));
        if (row == 36)
            copy = rows;
    }
    copy.appendRow({QStringLiteral("false"), QStringLiteral("own")});
    // Going backwards makes sure a lookup does not depend on the row before it having just been
    // read.
    for (int row = 99; row >= 0; --row)
        EXPECT_EQ(rows.row(row), rowOf(row)) << row;
    for (int row = 0; row <= 36; ++row)
        EXPECT_EQ(copy.row(row), rowOf(row)) << row;
    EXPECT_EQ(copy.row(37), (QList<Cell>{QStringLiteral("false"), QStringLiteral("own")}));
    EXPECT_EQ(rows.row(37), rowOf(37));
    EXPECT_EQ(rows.utf8(0, 0), QByteArrayView("true"));
    EXPECT_FALSE(rows.isNull(1, 0));
    EXPECT_EQ(rows.text(1, 0), QStringLiteral("false"));
}

TEST(ResultCopyTsv, GuardsFormulasAndQuotesSpecialCells)
{
    // A leading "=" or "-" gets an apostrophe so that a spreadsheet takes the cell as text, which
    // affects the plain number -5 as well. Null and empty both become an empty field, and the cell
    // beyond the last column is still written.
    const DatabaseQueryResult result = resultOf({"a", "b\nc"}, {{"=SUM(A1)", "-5"}, {"x\ty", "say \"hi\""}, {std::nullopt, "", "extra"}});
    EXPECT_EQ(encoded(result, DatabaseResultFormat::tsv),
              "a\t\"b\nc\"\n'=SUM(A1)\t'-5\n\"x\ty\"\t\"say \"\"hi\"\"\"\n\t\textra");
    EXPECT_EQ(encoded(resultOf({"a"}, {}), DatabaseResultFormat::tsv), "a");
    EXPECT_EQ(encoded(resultOf({}, {}), DatabaseResultFormat::tsv), "");
}

TEST(ResultCopyJson, OneObjectPerRowInColumnOrder)
{
    // JSON keys must not repeat, so the second "id" replaces the value of the first but keeps its
    // position. Cells the short row lacks are written as null.
    const DatabaseQueryResult result = resultOf({"id", "name", "id"}, {{"1", "a\x01\"é", "2"}, {std::nullopt}});
    EXPECT_EQ(encoded(result, DatabaseResultFormat::json),
              "[\n  {\n    \"id\": \"2\",\n    \"name\": \"a\\u0001\\\"é\"\n  },\n  {\n    \"id\": null,\n"
              "    \"name\": null\n  }\n]");
    EXPECT_EQ(encoded(resultOf({"a"}, {}), DatabaseResultFormat::json), "[]");
    EXPECT_EQ(encoded(resultOf({}, {{}}), DatabaseResultFormat::json), "[\n  {}\n]");
    EXPECT_EQ(encoded(resultOf({"a"}, {{""}}), DatabaseResultFormat::json), "[\n  {\n    \"a\": \"\"\n  }\n]");
}

TEST(ResultCopyMarkdown, EscapesBarsBackslashesAndLineBreaks)
{
    // A bar would end the cell and a line break the row, hence the escapes and <br>. CRLF counts
    // as one break, while a lone carriage return stays as it is. Null and absent cells read NULL,
    // unlike an empty string, which stays blank.
    const DatabaseQueryResult result = resultOf({"a|b", "c"}, {{"a|b\\c", "one\r\ntwo\nthree\rfour"}, {std::nullopt}});
    EXPECT_EQ(encoded(result, DatabaseResultFormat::markdown),
              "| a\\|b | c |\n| --- | --- |\n| a\\|b\\\\c | one<br>two<br>three\rfour |\n| NULL | NULL |");
    EXPECT_EQ(encoded(resultOf({}, {{}}), DatabaseResultFormat::markdown), "|  |\n|  |\n|  |");
    EXPECT_EQ(encoded(resultOf({"a"}, {{""}}), DatabaseResultFormat::markdown), "| a |\n| --- |\n|  |");
}

} // namespace

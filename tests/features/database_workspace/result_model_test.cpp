// The result grid's model: a result that grows while its statement streams inserts only
// its new rows; another result replaces the grid.
#include "features/database_workspace/results/database_result_model.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// Odd rows have NULL in the second column and even rows a non-ASCII letter, so both kinds of cell
// are covered from two rows on. The id matters: it tells the model whether a result continues the
// one it shows.
DatabaseQueryResult resultWithRows(const QString &id, int rows)
{
    DatabaseQueryResult result;
    result.id = id;
    result.columns = {{QStringLiteral("n"), QStringLiteral("number")}, {QStringLiteral("t"), QStringLiteral("char")}};
    for (int row = 0; row < rows; ++row)
        result.rows.appendRow({QString::number(row), row % 2 ? std::nullopt : std::optional(QStringLiteral("é"))});
    return result;
}

TEST(DatabaseResultModel, StreamedRowsAreInsertedAndAnotherResultResets)
{
    DatabaseResultModel model;
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);

    DatabaseQueryResult streaming = resultWithRows(QStringLiteral("a"), 2);
    // The first result is new to the model, so it resets. The same id with more rows must
    // afterwards only insert, which is what lets a view keep its place while rows arrive.
    model.setResult(streaming);
    EXPECT_EQ(resets.size(), 1);
    for (int row = 2; row < 5; ++row)
        streaming.rows.appendRow({QString::number(row), std::nullopt});
    model.setResult(streaming);
    model.setResult(streaming); // nothing new
    ASSERT_EQ(inserts.size(), 1);
    // The signal's arguments are the parent, the first new row and the last one. Going from 2 rows
    // to 5 gives one insert of rows 2 to 4, not three single ones.
    EXPECT_EQ(inserts.first().at(1).toInt(), 2);
    EXPECT_EQ(inserts.first().at(2).toInt(), 4);
    EXPECT_EQ(resets.size(), 1);
    EXPECT_EQ(model.rowCount(), 5);
    EXPECT_EQ(model.data(model.index(4, 0)).toString(), "4");
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), "é");
    EXPECT_EQ(model.data(model.index(1, 1)).toString(), "NULL");

    // A different id resets the grid, and the row count drops from 5 to 1.
    model.setResult(resultWithRows(QStringLiteral("b"), 1));
    EXPECT_EQ(resets.size(), 2);
    EXPECT_EQ(model.rowCount(), 1);
}

TEST(DatabaseResultModel, LongCellsAreCutByCharacters)
{
    DatabaseQueryResult result = resultWithRows(QStringLiteral("a"), 0);
    result.rows.appendRow({QString(3000, QChar(0x4e2d)), QStringLiteral("x")});
    DatabaseResultModel model;
    model.setResult(result);
    // The limit is 500 characters. This one takes three bytes in UTF-8, so a limit counted in
    // bytes would show fewer of them or split one. Only the display is cut: the result itself
    // keeps all 3000.
    EXPECT_EQ(model.data(model.index(0, 0)).toString(), QString(500, QChar(0x4e2d)));
    EXPECT_EQ(result.rows.text(0, 0).size(), 3000);
}

} // namespace

// Number columns are right-aligned, the others keep the grid's alignment.
TEST(DatabaseResultModel, NumberColumnsAreRightAligned)
{
    DatabaseResultModel model;
    model.setResult(resultWithRows(QStringLiteral("a"), 2));
    for (int row = 0; row < 2; ++row) {
        // Alignment follows the column's type, not the cell. Row 1 has a NULL in the text column
        // and gets the same answer as row 0: an invalid value, which leaves the choice to the
        // view.
        EXPECT_EQ(model.data(model.index(row, 0), Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter)) << row;
        EXPECT_FALSE(model.data(model.index(row, 1), Qt::TextAlignmentRole).isValid()) << row;
    }
}

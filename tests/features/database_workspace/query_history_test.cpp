// The history rows the workspace keeps and sends, within the sizes the account stores.
#include "features/database_workspace/results/database_query_history.h"

#include <gtest/gtest.h>

namespace {

TEST(QueryHistory, RowsAreCutToTheStoredSizes)
{
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(1700000000123);
    DatabaseQueryResult result;
    result.id = QStringLiteral("result-1");
    result.rows.appendRow({QStringLiteral("a")});
    // A row whose only cell is NULL still counts, which makes rowCount 2.
    result.rows.appendRow({std::nullopt});
    result.affectedRows = 3;
    result.elapsed = std::chrono::microseconds(12999);
    const DatabaseQueryHistoryRecord ok = database_query_history::recordOf(
        QString(150, QLatin1Char('t')), {QString(60000, QLatin1Char('s')), result, QString(), at});
    // A result's own id becomes the record's id.
    EXPECT_EQ(ok.id, "result-1");
    EXPECT_EQ(ok.tabTitle.size(), 100);
    EXPECT_EQ(ok.sql.size(), 50000);
    EXPECT_TRUE(ok.succeeded);
    EXPECT_FALSE(ok.error);
    EXPECT_EQ(ok.rowCount, 2);
    EXPECT_EQ(ok.affectedRows, "3");
    // 12999 microseconds are cut down to 12 whole milliseconds, not rounded to 13.
    EXPECT_EQ(ok.elapsedMs, 12);

    const DatabaseQueryHistoryRecord failed = database_query_history::recordOf(
        QStringLiteral("Query 1"), {QStringLiteral("select nope"), std::nullopt, QString(5000, QLatin1Char('e')), at});
    // Without a result there is no id to take, so one is made from the execution time in
    // microseconds: the 1700000000123 ms above, times 1000. The counts and the duration fall back
    // to zero, and the failure keeps its own, smaller limit for the error text.
    EXPECT_EQ(failed.id, "history-1700000000123000");
    EXPECT_FALSE(failed.succeeded);
    EXPECT_EQ(failed.error->size(), 4000);
    EXPECT_EQ(failed.rowCount, 0);
    EXPECT_EQ(failed.affectedRows, "0");
    EXPECT_EQ(failed.elapsedMs, 0);
    EXPECT_EQ(failed.executedAt, at);
}

} // namespace

// Statements on one native connection: cancel, close during a stream, order of
// overlapping streams, and memory of a large result.
#include "database_test.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

namespace {

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Runs `sql` and kills it after 300 ms; answers how long the statement ran and its failure.
std::pair<qint64, QString> cancelAfterAWhile(ConnectionWrapper &db, const QString &sql)
{
    QElapsedTimer timer;
    timer.start();
    QTimer::singleShot(300, [&db] { runTask(db.killQuery()); });
    const QString failure = failureOf(db.query(sql));
    return {timer.elapsed(), failure};
}

TEST(StatementStreaming, LongStatementsAreCancelledWithinASecond)
{
    struct Case {
        ConnectValue value;
        DatabaseType type;
        QString sql;
    };
    const Case cases[] = {
        {pgValue(), DatabaseType::pg, QStringLiteral("SELECT pg_sleep(30)")},
        {mariadbValue(), DatabaseType::mysql, QStringLiteral("SELECT SLEEP(30)")},
    };
    for (const Case &c : cases) {
        auto db = openWrapper(c.value, c.type);
        ASSERT_TRUE(db->supportsKillQuery());
        const auto [elapsed, failure] = cancelAfterAWhile(*db, c.sql);
        EXPECT_LT(elapsed, 1300) << c.sql.toStdString();
        if (failure != QStringLiteral("The statement was cancelled.")) {
            // MariaDB answers a killed SLEEP with its result 1 instead of an error.
            EXPECT_EQ(c.type, DatabaseType::mysql) << failure.toStdString();
        }
        // The connection takes the next statement.
        EXPECT_EQ(run(*db, QStringLiteral("SELECT 2 AS n")).rows.first().getString("n"), QStringLiteral("2"));
        runTask(db->close());
    }
}

TEST(StatementStreaming, OverlappingStreamsOnOneConnectionRunInTurn)
{
    auto db = openWrapper(pgValue(), DatabaseType::pg);
    run(*db, QStringLiteral("CREATE TEMP TABLE turns (n int)"));
    // The first sleeps before it writes; the second must still see its row.
    auto first = db->query(QStringLiteral("INSERT INTO turns SELECT 1 FROM pg_sleep(0.3)"));
    auto second = db->query(QStringLiteral("SELECT count(*) AS n FROM turns"));
    const BaseQueryResult seen = runTask(std::move(second));
    runTask(std::move(first));
    EXPECT_EQ(seen.rows.first().getString("n"), QStringLiteral("1"));
    runTask(db->close());
}

TEST(StatementStreaming, CloseDuringAStreamEndsItAndTheConnection)
{
    auto db = openWrapper(pgValue(), DatabaseType::pg);
    std::unique_ptr<QueryStream> stream = db->queryStream(QStringLiteral("SELECT generate_series(1, 100000000) AS n"));
    std::optional<QueryStreamItem> header = runTask(stream->next());
    ASSERT_TRUE(header && std::holds_alternative<QueryStreamItemHeader>(*header));
    QElapsedTimer timer;
    timer.start();
    runTask(db->close());
    EXPECT_LT(timer.elapsed(), 5000);
    // What was in flight ends: rows already sent, then the end or the closed connection.
    QString failure;
    try {
        for (int i = 0; i < 1000; ++i)
            if (!runTask(stream->next()))
                break;
    } catch (const std::exception &error) {
        failure = errorMessage(error);
    }
    EXPECT_TRUE(failure.isEmpty() || failure.contains(QStringLiteral("closed"))) << failure.toStdString();
    EXPECT_NE(failureOf(db->engine().query(QStringLiteral("SELECT 1"))), QStringLiteral("no failure"));
}

TEST(StatementStreaming, AMillionRowsKeepMemoryFlat)
{
    auto db = openWrapper(pgValue(), DatabaseType::pg);
    qint64 rows = 0;
    qint64 peak = 0;
    qint64 start = 0;
    // One task reads them all (a wait per row would keep a timer per row alive).
    auto readAll = [&]() -> QCoro::Task<> {
        std::unique_ptr<QueryStream> stream =
            db->queryStream(QStringLiteral("SELECT n, repeat('x', 100) AS pad FROM generate_series(1, 1000000) AS n"));
        for (;;) {
            std::optional<QueryStreamItem> item = co_await stream->next();
            if (!item)
                break;
            const auto *batch = std::get_if<QueryStreamItemRows>(&*item);
            if (!batch)
                continue;
            const qint64 before = rows;
            rows += batch->rows.rowCount();
            if (rows / 50000 != before / 50000) {
                const qint64 now = residentKiB();
                if (start == 0)
                    start = now;
                peak = std::max(peak, now);
            }
        }
    };
    runTask(readAll(), 5 * kWaitMs);
    EXPECT_EQ(rows, 1000000);
    // About 100 MB of rows went through; the process grew by far less.
    EXPECT_LT(peak - start, 30 * 1024) << "from " << start << " KiB to " << peak << " KiB";
    runTask(db->close());
}

} // namespace

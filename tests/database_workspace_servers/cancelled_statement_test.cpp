// A statement cancelled while it runs is shown as cancelled, with the rows that came.
#include "workspace_fixture.h"

#include "features/database_workspace/editor/database_sql_editor.h"
#include "features/database_workspace/results/database_query_results_view.h"

#include <QLabel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Cancels a statement in mid-run on PostgreSQL, MariaDB and SQLite and checks what the workspace
// makes of it. A case supplies the statement and says whether rows must have come before the
// cancel. The test holds the query's task while it waits, cancels through the same runner, then
// lets both tasks finish before it reads the screen, the execution and the history lines.
struct CancelCase {
    const char *name;
    DatabaseEngine engine;
    // Streams some rows, then runs on until it is cancelled (or SQLite's endless series).
    const char *statement;
    bool rowsBeforeTheCancel;
};

class CancelledStatement : public testing::TestWithParam<CancelCase> {};

TEST_P(CancelledStatement, IsShownAsCancelledWithItsPartialRows)
{
    const CancelCase &c = GetParam();
    QTemporaryDir dir;
    DatabaseProfile profile;
    if (c.engine == DatabaseEngine::sqlite) {
        profile.id = QStringLiteral("lite");
        profile.name = QStringLiteral("lite");
        profile.engine = DatabaseEngine::sqlite;
        profile.databaseFile = dir.filePath(QStringLiteral("cancel.db"));
    } else {
        profile = serverProfile(QStringLiteral("cancel"), c.engine,
                                c.engine == DatabaseEngine::mysql ? DatabaseServers::shared().mariadbPort()
                                                                  : DatabaseServers::shared().pgPort());
    }
    WorkspaceFixture f;
    DatabaseWorkspaceScreen *screen = f.open(profile);
    ASSERT_TRUE(screen->connected()) << screen->status().toStdString();
    // The SQLite series never ends by itself, so a row limit that stopped it would leave nothing
    // to cancel.
    screen->setRowLimit(0);
    screen->editor()->setPlainText(QString::fromUtf8(c.statement));
    QAbstractItemModel *grid = screen->resultsView()->grid()->model();
    // The task is held here and finished only after the cancel, so the test can act while the
    // statement runs.
    auto running = screen->runner().runQuery();
    ASSERT_TRUE(waitUntil([&] { return screen->running(); }));
    // A row in the grid proves that part of the result has arrived. The PostgreSQL case gives 3000
    // quick rows and then sleeps for 30 seconds, which leaves time to cancel.
    if (c.rowsBeforeTheCancel)
        ASSERT_TRUE(waitUntil([&] { return grid->rowCount() > 0; }));
    else
        QTest::qWait(1000); // the server is in the statement by then
    runTask(screen->runner().cancelQuery());
    // The query's own task must end too before the running flag and the execution are final.
    runTask(std::move(running));
    EXPECT_FALSE(screen->running());
    EXPECT_EQ(screen->status(), "The statement was cancelled.");
    ASSERT_EQ(screen->executions().size(), 1);
    const DatabaseQueryExecution &execution = screen->executions().first();
    EXPECT_EQ(execution.error, "The statement was cancelled.");
    // A bare SLEEP(30) sends no row before the cancel, so a partial result is asked only of the
    // other cases.
    if (c.rowsBeforeTheCancel) {
        ASSERT_TRUE(execution.cancelled());
        EXPECT_GT(execution.result->rows.size(), 0);
        const auto *summary = screen->findChild<QLabel *>("resultSummary");
        ASSERT_TRUE(summary);
        EXPECT_TRUE(summary->text().contains("(partial)")) << summary->text().toStdString();
    }
    ASSERT_FALSE(f.histories().isEmpty());
    // The newest history event is the one this run wrote; a cancelled statement is recorded as not
    // succeeded.
    EXPECT_FALSE(f.histories().last().first().succeeded);
}

INSTANTIATE_TEST_SUITE_P(
    Engines, CancelledStatement,
    testing::Values(CancelCase{"PostgreSQL", DatabaseEngine::postgresql,
                               "SELECT repeat('x', 10) FROM generate_series(1, 3000) UNION ALL SELECT pg_sleep(30)::text",
                               true},
                    CancelCase{"MariaDB", DatabaseEngine::mysql, "SELECT SLEEP(30)", false},
                    CancelCase{"MariaDbWithRows", DatabaseEngine::mysql,
                               "SELECT seq FROM seq_1_to_20000 UNION ALL SELECT SLEEP(30)", true},
                    CancelCase{"SQLite", DatabaseEngine::sqlite,
                               "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x FROM c", true}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace

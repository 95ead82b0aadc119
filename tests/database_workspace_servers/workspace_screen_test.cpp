// The workspace window and its screens in the test process, on the real servers.
#include "workspace_fixture.h"
#include "features/database_services/runtime/database_runtime_service.h"
#include "features/database_services/workspace/database_workspace_protocol.h"
#include "features/database_workspace/editor/database_sql_completion_dialog.h"
#include "features/database_workspace/editor/database_sql_editor.h"
#include "features/database_workspace/screen/database_workspace_screen.h"
#include "features/database_workspace/screen/database_table_inspector.h"
#include "features/database_workspace/screen/database_workspace_window.h"

#include "config/theme.h"
#include "features/database_workspace/browse/database_browse_options_dialog.h"
#include "features/database_workspace/results/database_query_results_view.h"
#include "focus_walk.h"
#include "screenshot.h"
#include "ui/install_theme.h"

#include <QCheckBox>
#include <QDialog>
#include <QPointer>
#include <QComboBox>
#include <QScreen>
#include <QPushButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <cmath>

namespace {

// Whether the server is running the statement now: a cancel sent before it arrives has
// nothing to stop, and under load the way there takes a while.
bool serverRuns(const QString &sql)
{
    // The counting query holds the searched text itself, so its own backend is left out by pid;
    // otherwise the count would not reach 0. The text goes between single quotes unescaped, so it
    // must contain none.
    const DatabaseQueryResult active = ownerRuns(
        QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE state = 'active' AND pid <> pg_backend_pid() "
                       "AND position('%1' in query) > 0")
            .arg(sql));
    return active.rows.text(0, 0) != QLatin1String("0");
}

// A new table of the ids 1 to rows, browsed in a tab of its own; none when the screen
// could not connect.
DatabaseWorkspaceScreen *browseIds(WorkspaceFixture &f, const QString &table, int rows)
{
    // The table name is joined into the SQL as it is, so it must be a plain identifier. Dropping
    // first lets a test run again on a server that still has the table from an earlier run.
    ownerRuns("DROP TABLE IF EXISTS " + table);
    ownerRuns("CREATE TABLE " + table + " (id int)");
    ownerRuns(QStringLiteral("INSERT INTO %1 SELECT generate_series(1, %2)").arg(table).arg(rows));
    DatabaseWorkspaceScreen *screen = f.open(pgProfile());
    if (!screen->connected())
        return nullptr;
    // The browse has finished when this returns, so callers find the first page loaded and its tab
    // active.
    runTask(screen->runner().browseTable({table, QString(DatabaseServers::kDatabase), QStringLiteral("public")}));
    return screen;
}

// The WCAG contrast ratio of two colours (4.5 is what body text needs).
double contrast(const QColor &a, const QColor &b)
{
    // Each sRGB channel is made linear before the weighted sum. White gives 1 and black 0, so
    // their contrast is 1.05 / 0.05 = 21, the highest ratio there is.
    const auto luminance = [](const QColor &c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double first = luminance(a);
    const double second = luminance(b);
    // The lighter colour goes on top whichever argument it was, so the order of the two colours
    // does not matter and the ratio is at least 1.
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

// An execution without a result gives -1, which keeps a failed statement apart from one that
// returned 0 rows. The index must be valid, as at() does not check it in release builds.
int resultRows(DatabaseWorkspaceScreen *screen, int index)
{
    const auto &execution = screen->executions().at(index);
    return execution.result ? execution.result->rows.size() : -1;
}

// One screen goes through the whole test and its executions add up: the script leaves indexes 0
// and 1, and the single runs that follow take 2, 3 and 4. The indexes below depend on that order.
TEST(WorkspaceScreen, RunsScriptsStatementsAndCancels)
{
    WorkspaceFixture f;
    DatabaseWorkspaceScreen *screen = f.open(pgProfile());
    ASSERT_TRUE(screen->connected());
    EXPECT_TRUE(screen->status().startsWith("PostgreSQL 15")) << screen->status().toStdString();

    // Three statements, the second failing: two result tabs, the third never runs.
    ownerRuns("DROP TABLE IF EXISTS ws_marks");
    ownerRuns("CREATE TABLE ws_marks (v int)");
    screen->editor()->setPlainText("INSERT INTO ws_marks VALUES (1);\nSELECT nope FROM nowhere;\nINSERT INTO ws_marks VALUES (3);");
    f.run(screen, screen->runner().runAll());
    EXPECT_EQ(int(screen->executions().size()), 2);
    EXPECT_EQ(screen->status(), "Script stopped at statement 2");
    ASSERT_FALSE(f.histories().isEmpty());
    const auto history = f.histories().last();
    ASSERT_EQ(history.size(), 2);
    // The history has the newest entry first, so the failed second statement comes before the
    // INSERT that succeeded.
    EXPECT_FALSE(history.first().succeeded);
    EXPECT_TRUE(history.last().succeeded);
    EXPECT_TRUE(f.audits().isEmpty()); // a profile of one's own sends none

    // The statement under the caret alone.
    screen->editor()->setPlainText("SELECT count(*) FROM ws_marks;\nSELECT 2;");
    QTextCursor cursor = screen->editor()->textCursor();
    // Position 3 lies inside the first SELECT, so "SELECT 2" must not run: one more execution is
    // added and not two.
    cursor.setPosition(3);
    screen->editor()->setTextCursor(cursor);
    f.run(screen, screen->runner().runQuery());
    ASSERT_EQ(int(screen->executions().size()), 3);
    EXPECT_EQ(resultRows(screen, 2), 1);
    EXPECT_TRUE(screen->status().startsWith("1 row")) << screen->status().toStdString();

    // More rows than the limit: the note; with no limit, none.
    screen->editor()->setPlainText("SELECT generate_series(1, 1500)");
    f.run(screen, screen->runner().runQuery());
    // The limit at the start is 1000, so 500 of the 1500 rows are cut off and the status says so.
    EXPECT_EQ(resultRows(screen, 3), 1000);
    EXPECT_TRUE(screen->status().endsWith(" ms • 1000 row limit reached")) << screen->status().toStdString();
    // A limit of 0 means no limit; the same text then returns all 1500 rows.
    screen->setRowLimit(0);
    f.run(screen, screen->runner().runQuery());
    EXPECT_EQ(resultRows(screen, 4), 1500);
    EXPECT_FALSE(screen->status().contains("row limit"));

    // A long statement is cancelled: it says so and the screen is free again.
    screen->editor()->setPlainText("SELECT pg_sleep(30)");
    QElapsedTimer clock;
    clock.start();
    // The task is kept and not waited for, because the cancel has to be sent while the statement
    // is still running.
    auto running = screen->runner().runQuery();
    ASSERT_TRUE(waitUntil([&] { return screen->running(); }));
    // The screen counts as running before the server has the statement, so both are waited for in
    // turn. A cancel sent between the two would find nothing to stop, and the sleep would run its
    // full 30 s.
    ASSERT_TRUE(waitUntil([&] { return serverRuns(QStringLiteral("pg_sleep(30)")); }));
    runTask(screen->runner().cancelQuery());
    // The cancelled run is finished as well before anything is checked; the status and the free
    // screen are what it leaves behind.
    runTask(std::move(running));
    // Well below the 30 s of the sleep, so the statement cannot have ended by itself.
    EXPECT_LT(clock.elapsed(), 20000);
    EXPECT_FALSE(screen->running());
    EXPECT_EQ(screen->status(), "The statement was cancelled.");
}

// A long script keeps a bounded number of result tabs: each statement up to the bound, one
// summary tab for the rest, and the statement that stopped the run in its own tab.
TEST(WorkspaceScreen, ALongScriptKeepsBoundedResultTabsAndASummary)
{
    WorkspaceFixture f;
    DatabaseWorkspaceScreen *screen = f.open(pgProfile());
    ASSERT_TRUE(screen->connected());
    const DatabaseTableRef table{QStringLiteral("ws_long"), QString(DatabaseServers::kDatabase), QStringLiteral("public")};
    // The bound is 50 tabs. With 120 statements the first 49 have their own and the 50th tab sums
    // up 50 to 120: 71 statements of one row, so 71 affected. With 80 and a failure at 61, the
    // summary covers 50 to 60, 11 rows, and the failed statement adds tab 51. Exactly 50
    // statements fit without a summary.
    struct Case {
        int statements;
        int failingAt; // 0: none
        int tabs;
        QString summary;
        QString status;
    };
    const Case cases[] = {
        {50, 0, 50, {}, "50 of 50 statements completed"},
        {120, 0, 50, "Statements 50–120 completed • 71 affected", "120 of 120 statements completed"},
        {80, 61, 51, "Statements 50–60 completed • 11 affected", "Script stopped at statement 61"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.statements);
        ownerRuns("DROP TABLE IF EXISTS ws_long");
        ownerRuns("CREATE TABLE ws_long (v int)");
        QStringList script;
        for (int i = 1; i <= c.statements; ++i)
            script.append(i == c.failingAt ? QStringLiteral("INSERT INTO ws_long VALUES ('not a number');")
                                           : QStringLiteral("INSERT INTO ws_long VALUES (%1);").arg(i));
        // A review tab, as staged changes leave it.
        screen->tools().stageDataChange(table, script.first());
        screen->editor()->setPlainText(script.join(QLatin1Char('\n')));
        // Results left from an earlier case would be counted along with this one's, so the run
        // starts from none.
        screen->clearResults();
        // Taken before the run, as the history goes on growing from one case to the next on the
        // same screen.
        const int historyBefore = int(screen->history().size());
        f.run(screen, screen->runner().runAll());
        EXPECT_EQ(int(screen->executions().size()), c.tabs);
        EXPECT_EQ(screen->resultTabBar()->count(), c.tabs);
        EXPECT_EQ(screen->status(), c.status);
        // The summary is at index 49 in both longer cases, also when the failed statement follows
        // it at 50. In the case of 50 statements that index holds an ordinary execution, whose
        // summary is empty.
        const QString summary = screen->executions().at(std::min(c.tabs, 50) - 1).summary;
        EXPECT_TRUE(c.summary.isEmpty() ? summary.isEmpty() : summary.startsWith(c.summary)) << summary.toStdString();
        if (c.failingAt) {
            EXPECT_TRUE(screen->executions().last().failed());
        }
        // Statements before the failing one stay committed, so the table has 60 rows when number
        // 61 fails: the script is not one transaction.
        const int ran = c.failingAt ? c.failingAt - 1 : c.statements;
        EXPECT_EQ(ownerRuns("SELECT count(*) FROM ws_long").rows.text(0, 0), QString::number(ran));
        // What ran left the review tab; the failed statement and the rest stay.
        const QString left = screen->editor()->toPlainText();
        // mid() counts from 0, so for a failure at statement 61 it starts at index 60, the failing
        // statement itself, and goes on to the end.
        EXPECT_EQ(left, c.failingAt ? script.mid(c.failingAt - 1).join(QLatin1Char('\n')) : QString());
        // Every statement that ran or failed is a history row, the newest 100 kept.
        EXPECT_EQ(int(screen->history().size()), std::min(100, historyBefore + (c.failingAt ? c.failingAt : c.statements)));
        screen->queryTabBar()->setCurrentIndex(0);
    }
}

// The grid shows rows while the statement that sends them still runs; the finished
// result then takes the grid without starting it over.
TEST(WorkspaceScreen, RowsShowWhileTheStatementRuns)
{
    WorkspaceFixture f;
    DatabaseWorkspaceScreen *screen = f.open(pgProfile());
    ASSERT_TRUE(screen->connected());
    screen->setRowLimit(0);
    // The first branch sends 20000 rows of 100 characters, too much for the server to hold back
    // until the end, and then the second sleeps 2 s before its single row. In that pause the grid
    // can be seen filled while the statement still runs. The cast to text makes the two column
    // types match.
    screen->editor()->setPlainText(
        "SELECT repeat('x', 100) AS n FROM generate_series(1, 20000) g UNION ALL SELECT pg_sleep(2)::text");
    auto running = screen->runner().runQuery();
    QAbstractItemModel *grid = screen->resultsView()->grid()->model();
    // The wait also stops when the run ends, so a grid that stayed empty fails at the next check
    // without using up the whole time limit.
    ASSERT_TRUE(waitUntil([&] { return grid->rowCount() > 0 || !screen->running(); }));
    EXPECT_TRUE(screen->running());
    EXPECT_TRUE(screen->resultsView()->showsGrid());
    // The spy is set up after the first rows have arrived, so a reset made to start the grid is
    // not counted. From here on a reset would mean that the finished result replaced the rows
    // already shown, which would lose a reader's place.
    QSignalSpy resets(grid, &QAbstractItemModel::modelReset);
    runTask(std::move(running));
    // The 20000 generated rows and the one from pg_sleep; the grid must show the same number
    // without having been filled anew.
    EXPECT_EQ(resultRows(screen, 0), 20001);
    EXPECT_EQ(grid->rowCount(), 20001);
    EXPECT_EQ(resets.size(), 0);
}

// A reconnect while the table inspector loads leaves the inspector its session: the
// inspection ends with its sections (the old connection's closing may fail them).
TEST(WorkspaceScreen, InspectorKeepsItsSessionThroughAReconnect)
{
    ownerRuns("DROP TABLE IF EXISTS ws_inspected");
    ownerRuns("CREATE TABLE ws_inspected (id int PRIMARY KEY)");
    WorkspaceFixture f;
    DatabaseWorkspaceScreen *screen = f.open(pgProfile());
    ASSERT_TRUE(screen->connected());
    // The server may answer before the inspector looks (it then awaits nothing): another
    // inspection is opened until one is caught loading.
    DatabaseTableInspector *inspector = nullptr;
    for (int attempt = 0; attempt < 5 && !(inspector && inspector->loading()); ++attempt) {
        if (inspector) {
            // Closing leaves the deletion to a posted event. It is delivered at once, so that
            // findChild below finds the new inspector and not the closed one.
            inspector->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        screen->inspectTable({"ws_inspected", std::nullopt, QStringLiteral("public")}, {"id"}, {"integer"});
        inspector = screen->findChild<DatabaseTableInspector *>();
        ASSERT_TRUE(inspector);
    }
    // After five attempts without one still loading the test stops here, as a reconnect would then
    // have nothing to interrupt.
    ASSERT_TRUE(inspector->loading());
    // The screen gets a new connection in the middle of the inspection, which has to come to its
    // end all the same.
    runTask(screen->connectSession());
    ASSERT_TRUE(screen->connected());
    ASSERT_TRUE(waitUntil([&] { return !inspector->loading(); }));
    // More than one tab means that sections were built, and not just that the loading stopped.
    EXPECT_GT(inspector->tabs()->count(), 1);
    inspector->close();
}

// The permissions allow the editor and reading, but no object changes. Each refused attempt,
// however its text was chosen, must leave no execution and one audit entry, and the final read
// shows that the same profile can still work.
TEST(WorkspaceScreen, SharedProfileGatesEveryStatementBeforeAnyRuns)
{
    ownerRuns("DROP TABLE IF EXISTS ws_guarded");
    ownerRuns("CREATE TABLE ws_guarded (v int)");
    DatabaseProfile shared = pgProfile(QStringLiteral("shared"));
    shared.isShared = true;
    shared.accessId = 12;
    shared.accessPermissions = {{"allow_query_editor", true}, {"allow_read", true}};
    WorkspaceFixture f;
    DatabaseWorkspaceScreen *screen = f.open(shared);
    ASSERT_TRUE(screen->connected());
    EXPECT_TRUE(screen->editor()->suggestions().isEmpty()) << "no structure without allow_metadata";

    // The harmless select comes first on purpose: if statements were checked one at a time as they
    // ran, it would leave an execution before the drop was refused.
    const QString script = QStringLiteral("select 1; drop table ws_guarded");
    const QString objects = QStringLiteral("Database object changes are not allowed.");
    // Run all, the whole text selected, the caret on the first statement, a comment first.
    screen->editor()->setPlainText(script);
    f.run(screen, screen->runner().runAll());
    EXPECT_EQ(screen->status(), objects);
    // With a selection, runQuery takes the selected text, here both statements, so the drop must
    // be found behind the select.
    screen->editor()->selectAll();
    f.run(screen, screen->runner().runQuery());
    EXPECT_EQ(screen->status(), objects);
    screen->editor()->setPlainText("/* x */ drop table ws_guarded");
    // The caret goes to the end so that it stands on the drop; the comment in front must not hide
    // what kind of statement it is.
    screen->editor()->moveCursor(QTextCursor::End);
    f.run(screen, screen->runner().runQuery());
    EXPECT_EQ(screen->status(), objects);
    EXPECT_EQ(int(screen->executions().size()), 0);

    const auto audits = f.audits();
    // Three attempts give three entries: the script of two statements is refused as a whole and
    // not reported once for each statement.
    ASSERT_EQ(audits.size(), 3);
    for (const auto &audit : audits) {
        EXPECT_EQ(audit.status, "blocked");
        EXPECT_EQ(audit.profileId, "shared");
        EXPECT_EQ(audit.metadata.value("reason").toString(), objects);
    }
    // The table is still there; a read runs and is audited as such.
    screen->editor()->setPlainText("select count(*) from ws_guarded");
    f.run(screen, screen->runner().runQuery());
    // The first execution of this test, which also confirms that the refused attempts added none.
    EXPECT_EQ(int(screen->executions().size()), 1);
    EXPECT_EQ(f.audits().last().status, "success");
    // One row was returned, the count itself; this is not the number of rows in the table, which
    // is empty.
    EXPECT_EQ(f.audits().last().metadata.value("rows").toInt(), 1);
}

// 250 rows make pages of 100, 100 and 50. The tests of paging, filter, dialog and closing build on
// one another: each page fetched adds an execution, so the indexes and counts further down depend
// on the steps before them.
TEST(WorkspaceScreen, BrowsesATableWithFilterSortAndPages)
{
    ownerRuns("DROP TABLE IF EXISTS ws_browse");
    ownerRuns("CREATE TABLE ws_browse (id int, name text)");
    ownerRuns("INSERT INTO ws_browse SELECT g, 'n' || g FROM generate_series(1, 250) g");
    WorkspaceFixture f;
    DatabaseWorkspaceScreen *screen = f.open(pgProfile());
    ASSERT_TRUE(screen->connected());

    // Enter on the table in the tree (or a double click) opens its first page in a tab of its own.
    const QList<QTreeWidgetItem *> found = screen->tree()->findItems("ws_browse", Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(found.size(), 1);
    screen->tree()->setCurrentItem(found.first());
    QTest::keyClick(screen->tree(), Qt::Key_Return);
    // The key press just starts the browse, so the test waits for an execution to appear and for
    // the run to be over. Checking running() alone could pass before it had begun.
    ASSERT_TRUE(waitUntil([&] { return !screen->executions().isEmpty() && !screen->running(); }));
    // The tab that was there at the start stays, and the table gets a second one.
    EXPECT_EQ(screen->queryTabCount(), 2);
    EXPECT_EQ(screen->queryTabLabel(screen->activeQueryTab()), "ws_browse"); // the page's text is no unsaved text
    ASSERT_TRUE(screen->browseState());
    EXPECT_EQ(screen->browseState()->table.schema, std::optional<QString>(QStringLiteral("public")));
    EXPECT_EQ(resultRows(screen, 0), 100);
    EXPECT_EQ(screen->pageLabel()->text(), "Page 1");
    const QString pageText = screen->editor()->toPlainText();

    // The arrow keys on the query tab bar switch the editor and results with the tab.
    QTest::keyClick(screen->queryTabBar(), Qt::Key_Left);
    // Tab 0 was not used yet, so its empty editor and missing results show that both are kept per
    // tab.
    EXPECT_EQ(screen->activeQueryTab(), 0);
    EXPECT_EQ(screen->editor()->toPlainText(), "");
    EXPECT_TRUE(screen->executions().isEmpty());
    QTest::keyClick(screen->queryTabBar(), Qt::Key_Right);
    EXPECT_EQ(screen->editor()->toPlainText(), pageText);
    EXPECT_EQ(resultRows(screen, 0), 100);
    EXPECT_TRUE(screen->status().startsWith("100 rows • ")) << screen->status().toStdString();
    EXPECT_EQ(screen->editor()->toPlainText(), screen->executions().first().sql);
    EXPECT_EQ(screen->history().first().sql, screen->executions().first().sql);
    ASSERT_FALSE(f.histories().isEmpty());

    // Pages: the last is short and ends the paging; back goes one page.
    runTask(screen->runner().nextBrowsePage());
    runTask(screen->runner().nextBrowsePage());
    // Index 2 is the third page: 250 - 200 = 50 rows, fewer than the page size, which tells the
    // runner that nothing follows.
    EXPECT_EQ(resultRows(screen, 2), 50);
    EXPECT_EQ(screen->pageLabel()->text(), "Page 3");
    runTask(screen->runner().nextBrowsePage());
    // Still three executions: asking for a page after the last one sends no statement.
    EXPECT_EQ(screen->executions().size(), 3);
    runTask(screen->runner().previousBrowsePage());
    // From offset 200 back to 100, which is page 2, and its first id is 101.
    EXPECT_EQ(screen->browseState()->offset, 100);
    EXPECT_EQ(screen->executions().last().result->rows.text(0, 0), "101");

    // Filter and order start again from the first page.
    DatabaseBrowseOptions options;
    // The options are applied while page 2 is showing, so "Page 1" below proves that the offset
    // was set back and not carried over.
    options.pageSize = 50;
    options.filter = DatabaseBrowseFilter{QStringLiteral("name"), DatabaseFilterOperator::startsWith, QStringLiteral("n1")};
    options.sortColumn = QStringLiteral("id");
    options.descending = true;
    runTask(screen->runner().applyBrowseOptions(options));
    const DatabaseQueryResult &page = *screen->executions().last().result;
    EXPECT_EQ(page.rows.size(), 50);
    // Sorted by id as a number and descending, the highest id whose name starts with "n1" is 199.
    EXPECT_EQ(page.rows.text(0, 0), "199");
    EXPECT_EQ(screen->pageLabel()->text(), "Page 1");
    runTask(screen->runner().nextBrowsePage());
    runTask(screen->runner().nextBrowsePage());
    // Two full pages take 100 of the 111 matches and leave 11 for the third; its last row, index
    // 10, has the lowest id, 1.
    EXPECT_EQ(screen->executions().last().result->rows.size(), 11); // n1, n10..n19, n100..n199: 111
    EXPECT_EQ(screen->executions().last().result->rows.text(10, 0), "1");

    // Through the dialog, as a person sets it: Apply gives the tab what was chosen.
    auto choosing = screen->runner().showBrowseOptions();
    // A QPointer, because the dialog may be deleted once it is answered; the pointer then becomes
    // null and does not dangle.
    QPointer<DatabaseBrowseOptionsDialog> dialog;
    ASSERT_TRUE(waitUntil([&] { return (dialog = screen->findChild<DatabaseBrowseOptionsDialog *>()) && dialog->isVisible(); }));
    // Turning the switch off has to drop the filter altogether, so that all 250 rows match again.
    dialog->filterSwitch()->setChecked(false);
    dialog->sortChoice()->setCurrentIndex(dialog->sortChoice()->findText("name"));
    // Chosen by the value stored with the entry, not by its text. With 250 to a page the whole
    // table fits on the first one.
    dialog->pageSizeChoice()->setCurrentIndex(dialog->pageSizeChoice()->findData(250));
    // Clicked from the event loop, as a person's click comes.
    QTimer::singleShot(0, dialog, [dialog] { dialog->applyButton()->click(); });
    runTask(std::move(choosing));
    EXPECT_FALSE(screen->browseState()->options.filter);
    EXPECT_EQ(screen->browseState()->options.sortColumn, std::optional<QString>(QStringLiteral("name")));
    EXPECT_EQ(screen->browseState()->options.pageSize, 250);
    EXPECT_EQ(screen->executions().last().result->rows.size(), 250);
    EXPECT_EQ(screen->pageLabel()->text(), "Page 1");

    // The grid shows the active result; closing it selects the new last one.
    EXPECT_TRUE(screen->resultsView()->showsGrid());
    const int count = int(screen->executions().size());
    screen->closeExecution(count - 1);
    // The closed execution was the last, at count - 1, so the one before it at count - 2 becomes
    // active.
    EXPECT_EQ(screen->activeExecution(), count - 2);
    screen->clearResults();
    // With no execution left the active index is -1, and the grid is put away with it.
    EXPECT_EQ(screen->activeExecution(), -1);
    EXPECT_FALSE(screen->resultsView()->showsGrid());
}

// Each step uses what the one before left: the explained table is the one changed, and the
// editor's INSERT is run again after the rollback. The row counts are read through ownerRuns,
// which sees just what has been committed.
TEST(WorkspaceScreen, ExplainTransactionsAndCopies)
{
    ownerRuns("DROP TABLE IF EXISTS ws_tx");
    ownerRuns("CREATE TABLE ws_tx (v int)");
    WorkspaceFixture f;
    DatabaseWorkspaceScreen *screen = f.open(pgProfile());
    ASSERT_TRUE(screen->connected());

    screen->editor()->setPlainText("SELECT * FROM ws_tx");
    f.run(screen, screen->runner().explainQuery());
    ASSERT_EQ(screen->executions().size(), 1);
    // The execution keeps the user's own text behind an "Explain: " label, and the history carries
    // the same label.
    EXPECT_EQ(screen->executions().first().sql, "Explain: SELECT * FROM ws_tx");
    EXPECT_FALSE(screen->executions().first().failed());
    EXPECT_TRUE(screen->status().startsWith("Query plan • ")) << screen->status().toStdString();
    EXPECT_TRUE(f.histories().last().first().sql.startsWith("Explain: "));

    // Begin, a change, roll back: the change is gone and the menu offers begin again.
    f.run(screen, screen->runner().transaction("begin"));
    EXPECT_TRUE(screen->inTransaction());
    EXPECT_EQ(screen->status(), "Transaction active");
    // The first entry of the menu is begin; it is disabled while a transaction is open, so that a
    // second one cannot be started inside it.
    EXPECT_FALSE(screen->transactionMenu()->actions().at(0)->isEnabled());
    screen->editor()->setPlainText("INSERT INTO ws_tx VALUES (1)");
    f.run(screen, screen->runner().runQuery());
    // Read over another connection: the screen's own would already see its uncommitted row and
    // answer 1.
    EXPECT_EQ(ownerRuns("SELECT count(*) FROM ws_tx").rows.text(0, 0), "0"); // not committed yet
    f.run(screen, screen->runner().transaction("rollback"));
    EXPECT_FALSE(screen->inTransaction());
    EXPECT_EQ(screen->status(), "Transaction rolled back");
    EXPECT_TRUE(screen->transactionMenu()->actions().at(0)->isEnabled());
    f.run(screen, screen->runner().transaction("begin"));
    // The editor still holds the INSERT from before the rollback, so the same statement runs
    // again, this time to be committed.
    f.run(screen, screen->runner().runQuery());
    f.run(screen, screen->runner().transaction("commit"));
    EXPECT_EQ(screen->status(), "Transaction committed");
    // One row and not two: the rolled-back INSERT left nothing behind.
    EXPECT_EQ(ownerRuns("SELECT count(*) FROM ws_tx").rows.text(0, 0), "1");

    // The active result as TSV.
    screen->editor()->setPlainText("SELECT v FROM ws_tx");
    f.run(screen, screen->runner().runQuery());
    runTask(screen->copyActiveResult(DatabaseResultFormat::tsv));
    // The column name comes first, then the one value, with no line ending after the last row.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "v\n1");
    EXPECT_EQ(screen->status(), "Copied results as TSV");

    // The row limit menu: unlimited shows "∞".
    screen->rowLimitMenu()->actions().last()->trigger();
    // The last entry of the menu is the unlimited one, held as 0; the button and the status bar
    // both turn that into a sign and show no "0".
    EXPECT_EQ(screen->rowLimit(), 0);
    EXPECT_EQ(screen->rowLimitButton()->text(), "∞");
    EXPECT_EQ(screen->statusBarLimit()->text(), "Limit ∞");
}

// The profile can read but has no permission to export. Explaining a select is therefore allowed,
// while copying its result is not, although the result is on the screen.
TEST(WorkspaceScreen, SharedExplainIsAReadOfOneStatementAndCopyNeedsExport)
{
    DatabaseProfile shared = pgProfile(QStringLiteral("reader"));
    shared.isShared = true;
    shared.accessId = 13;
    shared.accessPermissions = {{"allow_query_editor", true}, {"allow_read", true}};
    WorkspaceFixture f;
    DatabaseWorkspaceScreen *screen = f.open(shared);
    ASSERT_TRUE(screen->connected());

    screen->editor()->setPlainText("select 1");
    f.run(screen, screen->runner().explainQuery());
    EXPECT_EQ(f.audits().last().status, "success");
    EXPECT_EQ(screen->executions().size(), 1);
    // The clipboard belongs to the whole test process and may hold text from another test, so it
    // is compared with what it held before and not with an empty string.
    const QString before = QGuiApplication::clipboard()->text();
    runTask(screen->copyActiveResult(DatabaseResultFormat::json));
    EXPECT_EQ(screen->status(), "Copying results is not allowed.");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), before);

    // The first text is one statement but no read; the second starts with a read but has a second
    // statement. Both are refused before the server sees them, so it does not matter whether ws_tx
    // exists.
    for (const char *sql : {"delete from ws_tx", "select 1; drop table ws_tx"}) {
        screen->editor()->setPlainText(sql);
        // Everything is selected so that the explain gets both statements and not just the one at
        // the caret.
        screen->editor()->selectAll();
        f.run(screen, screen->runner().explainQuery());
        EXPECT_EQ(f.audits().last().status, "blocked") << sql;
        EXPECT_EQ(screen->executions().size(), 1) << sql;
    }
}

// The table is created after the screen has loaded its tree, so its names can reach the editors
// through the refresh alone. The last part then types the start of the full name and completes it
// from the keyboard.
TEST(WorkspaceScreen, EditorsCompleteTheTreesNamesAfterEveryLoad)
{
    ownerRuns("DROP TABLE IF EXISTS ws_fresh");
    WorkspaceFixture f;
    DatabaseWorkspaceScreen *screen = f.open(pgProfile());
    ASSERT_TRUE(screen->connected());
    // The full form is database.public.ws_fresh; names are offered both bare and in this form, and
    // columns likewise.
    const QString table = QString(DatabaseServers::kDatabase) + QStringLiteral(".public.ws_fresh");
    EXPECT_TRUE(screen->editor()->suggestions().contains(QString(DatabaseServers::kDatabase)));
    EXPECT_FALSE(screen->editor()->suggestions().contains(table));

    // A refreshed tree reaches the open tab's editor and every new one.
    ownerRuns("CREATE TABLE ws_fresh (fresh_id int)");
    runTask(screen->refreshMetadata());
    for (const QString &word : {QStringLiteral("ws_fresh"), QStringLiteral("fresh_id"), table, table + ".fresh_id"})
        EXPECT_TRUE(screen->editor()->suggestions().contains(word)) << word.toStdString();
    const QStringList offered = screen->editor()->suggestions();
    // editor() follows the active tab, so after this it is the new tab's editor that must have the
    // same words.
    screen->addQueryTab();
    EXPECT_EQ(screen->editor()->suggestions(), offered);

    // Cutting three characters leaves a name ending in "ws_fr", enough to match the table and its
    // column but nothing else.
    screen->editor()->setPlainText("SELECT * FROM " + table.left(table.size() - 3));
    screen->editor()->moveCursor(QTextCursor::End);
    QTest::keyClick(screen->editor(), Qt::Key_Space, Qt::ControlModifier);
    auto *dialog = screen->editor()->findChild<DatabaseSqlCompletionDialog *>();
    ASSERT_TRUE(dialog);
    // The order counts: the table comes before its column, so it is the entry that Return takes
    // below.
    EXPECT_EQ(dialog->shownWords(), (QStringList{table, table + ".fresh_id"}));
    QTest::keyClick(dialog->filterField(), Qt::Key_Return);
    // The completed word replaces the part already typed; had it been inserted at the caret, the
    // name would stand there twice in part.
    EXPECT_EQ(screen->editor()->toPlainText(), "SELECT * FROM " + table);
}

// Besides saving pictures this checks that the widgets at the edges are wholly visible. A fresh
// fixture is opened for each theme after the theme is installed, so that nothing in the window was
// built with the other one's colours.
TEST(WorkspaceScreen, ScreenshotsInBothThemes)
{
    ownerRuns("DROP TABLE IF EXISTS ws_people");
    ownerRuns("CREATE TABLE ws_people (id int PRIMARY KEY, name text, email text, joined timestamptz)");
    ownerRuns("INSERT INTO ws_people SELECT g, 'Person ' || g, 'p' || g || '@example.com', now() - g * interval '1 day' "
              "FROM generate_series(1, 120) g");
    for (const bool light : {false, true}) {
        installTheme(light ? buildLightTheme() : buildDarkTheme());
        WorkspaceFixture f;
        DatabaseWorkspaceScreen *screen = f.open(pgProfile());
        // The screens' own size, whatever the test platform's screen holds.
        f.window.showNormal();
        f.window.resize(1280, 800);
        ASSERT_TRUE(screen->connected());
        runTask(screen->runner().browseTable({QStringLiteral("ws_people"), QString(DatabaseServers::kDatabase), QStringLiteral("public")}));
        // The browsed table took tab 1 and this new one is tab 2, which is why the browse picture
        // selects tab 1 later on.
        screen->addQueryTab();
        screen->editor()->setPlainText("-- people who joined this month\nSELECT id, name, email\n  FROM ws_people\n WHERE joined > now() - interval '30 days'\n ORDER BY joined DESC;");
        f.run(screen, screen->runner().runAll());
        for (QTreeWidgetItem *item : screen->tree()->findItems("ws_people", Qt::MatchExactly | Qt::MatchRecursive)) {
            // An item shows only when its parents are open too, so the walk goes from the table up
            // to the top of the tree.
            for (QTreeWidgetItem *up = item; up; up = up->parent())
                up->setExpanded(true);
        }
        // Pending layout and paint events must be handled first, or the visibility checks and the
        // picture would use old geometry.
        processEvents();
        EXPECT_TRUE(showsWhole(&f.window, screen->explainButton()));
        EXPECT_TRUE(showsWhole(&f.window, screen->statusBarSummary()));
        EXPECT_TRUE(showsWhole(&f.window, screen->statusBarLimit()));
        saveScreenshot(&f.window, light ? QStringLiteral("database_workspace_light") : QStringLiteral("database_workspace_dark"));
        screen->selectQueryTab(1);
        processEvents();
        EXPECT_TRUE(showsWhole(&f.window, screen->pageLabel()));
        saveScreenshot(&f.window, light ? QStringLiteral("database_workspace_browse_light")
                                        : QStringLiteral("database_workspace_browse_dark"));
        // The dialog is built here directly and not through the runner, so it can be shown and
        // pictured without a task waiting for its answer.
        DatabaseBrowseOptionsDialog options({"id", "name", "email", "joined"}, screen->browseState()->options, false, &f.window);
        options.filterSwitch()->setChecked(true);
        options.show();
        processEvents();
        saveScreenshot(&options, light ? QStringLiteral("database_browse_options_light")
                                       : QStringLiteral("database_browse_options_dark"));
        options.reject();
        screen->addQueryTab();
        // "na" is the start of the column "name", so the list has something to show.
        screen->editor()->setPlainText("SELECT id, na");
        screen->editor()->moveCursor(QTextCursor::End);
        screen->editor()->complete();
        auto *completion = screen->editor()->findChild<DatabaseSqlCompletionDialog *>();
        ASSERT_TRUE(completion);
        processEvents();
        EXPECT_TRUE(showsWhole(completion, completion->filterField()));
        EXPECT_TRUE(showsWhole(completion, completion->wordList()));
        saveScreenshot(completion, light ? QStringLiteral("database_sql_completion_light")
                                         : QStringLiteral("database_sql_completion_dark"));
        // A filter that matches no word brings up the list's empty state for the next picture.
        completion->filterField()->setText(QStringLiteral("nothing like it"));
        processEvents();
        saveScreenshot(completion, light ? QStringLiteral("database_sql_completion_empty_light")
                                         : QStringLiteral("database_sql_completion_empty_dark"));
        completion->reject();
        processEvents();
    }
    // The theme holds for the whole process, so the dark one is put back for the tests that
    // follow.
    installTheme(buildDarkTheme());
}

// Tab from the schema tree around the window: the SQL editor types its Tab and is left
// with Ctrl+Tab, and on each bar the stops go from left to right.
TEST(WorkspaceScreen, TabGoesAlongEachBarAndCtrlTabLeavesTheEditor)
{
    WorkspaceFixture f;
    // 150 rows make two pages, so Next page is enabled on the first; a disabled button would not
    // be a Tab stop and would be missing from the walk.
    DatabaseWorkspaceScreen *screen = browseIds(f, QStringLiteral("ws_keys"), 150);
    // browseIds gives null when it could not connect, and that is checked first. The window must
    // be active too, since key focus is given to widgets of the active window.
    ASSERT_TRUE(screen && QTest::qWaitForWindowActive(&f.window));

    screen->editor()->setFocus();
    screen->editor()->moveCursor(QTextCursor::End);
    const QString text = screen->editor()->toPlainText();
    QTest::keyClick(focused(), Qt::Key_Tab);
    EXPECT_EQ(screen->editor()->toPlainText(), text + "\t") << "Tab types a tab in the editor";
    QTest::keyClick(focused(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(focused(), screen->resultTabBar()) << "Ctrl+Tab leaves it for the results";
    QTest::keyClick(focused(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focused(), screen->editor());
    QTest::keyClick(focused(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(focused(), screen->runOptionsButton()) << "Ctrl+Shift+Tab leaves it for the toolbar";
    // The tab typed at the start is the one change to the text: none of the Ctrl combinations may
    // type another.
    EXPECT_EQ(screen->editor()->toPlainText(), text + "\t");

    screen->tree()->setFocus();
    QList<QWidget *> cycle{focused()};
    // 80 steps are an upper limit that keeps a broken chain from looping for ever; the walk
    // normally ends when it is back at the tree.
    for (int i = 0; i < 80; ++i) {
        // A plain Tab in the editor would type a character and the focus would stay there, so that
        // one stop is left with Ctrl+Tab.
        QTest::keyClick(focused(), Qt::Key_Tab, focused() == screen->editor() ? Qt::ControlModifier : Qt::NoModifier);
        if (focused() == cycle.first())
            break;
        cycle.append(focused());
    }
    // Not being back at the start means that the focus got stuck or went round a smaller circle
    // that leaves out the tree.
    ASSERT_EQ(focused(), cycle.first()) << describeCycle(cycle);
    // A widget that was not reached gives -1, so the check for >= 0 has to come before the
    // comparisons of order at the end.
    const auto at = [&cycle](QWidget *widget) { return int(cycle.indexOf(widget)); };
    for (QWidget *stop : std::initializer_list<QWidget *>{screen->queryTabBar(), screen->tools().saveButton(), screen->tools().historyButton(),
                                                          screen->explainButton(), screen->runButton(), screen->editor(),
                                                          screen->resultTabBar(), screen->nextPageButton(),
                                                          screen->tools().addRowButton(), screen->tools().importButton()})
        EXPECT_GE(at(stop), 0) << describe(stop).toStdString() << " is a Tab stop: " << describeCycle(cycle);
    for (int i = 0; i + 1 < cycle.size(); ++i) {
        // Just neighbours with the same parent are compared, as they stand on one bar. A step from
        // one bar to another may well go back to the left.
        if (cycle[i]->parentWidget() == cycle[i + 1]->parentWidget()) {
            EXPECT_TRUE(readsAfter(cycle[i], cycle[i + 1], &f.window))
                << describe(cycle[i]).toStdString() << " -> " << describe(cycle[i + 1]).toStdString() << " in " << describeCycle(cycle);
        }
    }
    EXPECT_LT(at(screen->tree()), at(screen->queryTabBar()));
    EXPECT_LT(at(screen->runButton()), at(screen->editor()));
    EXPECT_LT(at(screen->editor()), at(screen->resultTabBar()));
}

// A button pressed from the keyboard keeps the focus through the work it starts: Qt would
// hand the focus of the button it disables on (from Next page to Copy, from Run to the limit).
TEST(WorkspaceScreen, KeyboardButtonsKeepTheFocusThroughTheirWork)
{
    WorkspaceFixture f;
    // 350 rows make four pages, so Next page is still enabled on page 3. On a last page it would
    // stay disabled and could not keep the focus.
    DatabaseWorkspaceScreen *screen = browseIds(f, QStringLiteral("ws_pages"), 350);
    ASSERT_TRUE(screen && QTest::qWaitForWindowActive(&f.window));

    screen->nextPageButton()->setFocus();
    for (const char *page : {"Page 2", "Page 3"}) {
        // The key goes to whatever has the focus, so the second press also depends on the button
        // having kept it after the first.
        QTest::keyClick(focused(), Qt::Key_Space);
        ASSERT_TRUE(waitUntil([&] { return !screen->running() && screen->pageLabel()->text() == page; }));
        // Focus that is handed back by a posted event has arrived after this; the check would
        // otherwise come too early.
        processEvents();
        EXPECT_EQ(focused(), screen->nextPageButton()) << page << ": " << describe(focused()).toStdString();
    }

    screen->selectQueryTab(0);
    screen->editor()->setPlainText("select 1");
    screen->runButton()->setFocus();
    // The count from before the run is needed because running() may still be false just after the
    // key press; one more execution shows that the run took place.
    const int runs = int(screen->executions().size());
    QTest::keyClick(focused(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return !screen->running() && int(screen->executions().size()) == runs + 1; }));
    processEvents();
    EXPECT_EQ(focused(), screen->runButton()) << describe(focused()).toStdString();
}

// Expanded schemas and tables stay open when a run reloads the tree.
TEST(WorkspaceScreen, ARunKeepsTheTreeAsItWasOpened)
{
    ownerRuns("DROP TABLE IF EXISTS ws_open");
    ownerRuns("CREATE TABLE ws_open (id int, label text)");
    WorkspaceFixture f;
    DatabaseWorkspaceScreen *screen = f.open(pgProfile());
    ASSERT_TRUE(screen->connected());
    // The item is looked up anew at each call: a reload may replace the tree's items, and a
    // pointer kept from before the run could then dangle.
    const auto table = [screen] {
        const QList<QTreeWidgetItem *> found = screen->tree()->findItems("ws_open", Qt::MatchStartsWith | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.first();
    };
    ASSERT_TRUE(table());
    // The table and all its parents are opened, and the same chain is checked again after the run.
    for (QTreeWidgetItem *item = table(); item; item = item->parent())
        item->setExpanded(true);
    screen->tree()->setCurrentItem(table());
    screen->editor()->setPlainText("select 1");
    f.run(screen, screen->runner().runQuery());
    // The reloaded tree must have the table again; with a null item the loop below would check
    // nothing and pass.
    ASSERT_TRUE(table());
    for (QTreeWidgetItem *item = table(); item; item = item->parent())
        EXPECT_TRUE(item->isExpanded()) << item->text(0).toStdString();
    // The selection is restored too, on the item that stands for the table now.
    EXPECT_EQ(screen->tree()->currentItem(), table());
}

// What a failed statement says reads as text, not as a hint; a status line too long for the
// header ends in an ellipsis (the whole line is its tooltip).
TEST(WorkspaceScreen, AnErrorReadsAndALongStatusIsElided)
{
    WorkspaceFixture f;
    DatabaseWorkspaceScreen *screen = f.open(pgProfile());
    ASSERT_TRUE(screen->connected());
    f.window.showNormal();
    // Narrow enough that the status does not fit; the next assertion makes sure of that, as the
    // checks for the ellipsis would mean nothing otherwise.
    f.window.resize(760, 600);
    QLabel *status = screen->statusLine();
    processEvents();
    ASSERT_GT(status->fontMetrics().horizontalAdvance(screen->status()), status->width())
        << "the server's version line outgrows the header";
    EXPECT_TRUE(status->text().endsWith(QChar(0x2026))) << status->text().toStdString();
    // The shortened text is measured with its ellipsis, so the sign itself must not be cut off
    // either.
    EXPECT_LE(status->fontMetrics().horizontalAdvance(status->text()), status->width());
    // status() gives the whole line, while the label holds the shortened one; the tooltip has to
    // carry the former.
    EXPECT_TRUE(status->toolTip().contains(screen->status())) << status->toolTip().toStdString();

    for (const bool light : {false, true}) {
        installTheme(light ? buildLightTheme() : buildDarkTheme());
        screen->editor()->setPlainText("select nope from nowhere");
        f.run(screen, screen->runner().runQuery());
        QLabel *message = nullptr;
        for (QLabel *label : screen->resultsView()->findChildren<QLabel *>()) {
            // The server's message names the missing table, which tells its label from the others.
            // Hidden labels are passed over, as their colours are not what a reader sees.
            if (label->isVisibleTo(screen) && label->text().contains("nowhere"))
                message = label;
        }
        ASSERT_TRUE(message);
        // The status bar's coloured words too ("Connected", "Execution failed").
        for (QLabel *label : {message, screen->statusBarConnection(), screen->statusBarSummary()}) {
            // A style sheet's colours reach the palette when the widget is polished; read before
            // that, the colour could be the default one.
            label->ensurePolished();
            EXPECT_GE(contrast(label->palette().color(label->foregroundRole()), screen->palette().color(QPalette::Window)), 4.5)
                << (light ? "light: " : "dark: ") << label->text().toStdString();
        }
    }
    installTheme(buildDarkTheme());
}

// Enter on the focused Cancel of a closing question cancels, as Space does: Qt's dialog
// gave it to its default button, which closed the tab and its unsaved text.
TEST(WorkspaceWindow, EnterOnAFocusedCancelKeepsTheTab)
{
    WorkspaceFixture f;
    DatabaseWorkspaceScreen *screen = f.open(pgProfile());
    // Unsaved text is what makes closing ask first; an untouched tab would close without the
    // question.
    screen->editor()->setPlainText("select 'unsaved'");
    // The close is left waiting while the test answers its question; waiting for it here would
    // block with nobody to press a key.
    auto closing = f.window.closeDatabase(0);
    QPointer<QDialog> question;
    // The assignment inside the condition looks for the dialog again at each turn, until it exists
    // and is visible.
    ASSERT_TRUE(waitUntil([&] { return (question = f.window.findChild<QDialog *>("confirmDialog")) && question->isVisible(); }));
    auto *cancel = question->findChild<QPushButton *>("cancelButton");
    question->activateWindow();
    cancel->setFocus();
    // Focus arrives after the window is activated, which can take some turns of the event loop; a
    // key sent earlier would not test the focused button.
    ASSERT_TRUE(waitUntil([&] { return cancel->hasFocus(); }));
    QTest::keyClick(cancel, Qt::Key_Return);
    // The close has to finish before the count is read, or the tab would still be there simply
    // because nothing had happened yet.
    runTask(std::move(closing));
    EXPECT_EQ(f.window.count(), 1);
}

// A screen of 1280 x 800 has no room for a window of that size and its frame: the window
// fits the screen instead of losing its status bar below it.
TEST(WorkspaceWindow, FitsTheScreen)
{
    WorkspaceFixture f;
    f.open(pgProfile());
    processEvents();
    // The window has a screen(index) of its own that hides QWidget's, so the base class is named
    // to get the display.
    const QRect available = f.window.QWidget::screen()->availableGeometry();
    // frameGeometry includes the title bar and borders, which geometry() leaves out; a window that
    // fits without them could still reach past the edge.
    EXPECT_TRUE(available.contains(f.window.frameGeometry()))
        << "window " << f.window.frameGeometry().width() << "x" << f.window.frameGeometry().height() << " on "
        << available.width() << "x" << available.height();
}

// A profile is known by its id: opening the same id again selects its tab. The tabs are then
// closed one by one, and the window goes away with the last.
TEST(WorkspaceScreen, TabsOpenOnceAndTheLastCloseEndsTheWindow)
{
    WorkspaceFixture f;
    f.open(pgProfile(QStringLiteral("one")));
    // MariaDB is reached through the mysql engine, so the window holds two kinds of connection at
    // once.
    f.open(serverProfile(QStringLiteral("two"), DatabaseEngine::mysql, DatabaseServers::shared().mariadbPort()));
    ASSERT_EQ(f.window.count(), 2);
    EXPECT_TRUE(f.window.screen(1)->connected());
    EXPECT_EQ(f.window.currentIndex(), 1);
    // The first again: re-selected, its request dropped.
    DatabaseProfile again = pgProfile(QStringLiteral("one"));
    // The new name makes it visible which request won: the tab keeps "db one", so the second
    // request changed nothing but the selection.
    again.name = QStringLiteral("renamed");
    f.window.open({again, std::nullopt, QString(), QString()});
    EXPECT_EQ(f.window.count(), 2);
    EXPECT_EQ(f.window.currentIndex(), 0);
    EXPECT_EQ(f.window.screen(0)->profile().name, "db one");
    EXPECT_TRUE(f.window.isVisible());

    // The remaining tab moves from index 1 to 0, which is why the next close uses 0 again.
    runTask(f.window.closeDatabase(0));
    EXPECT_EQ(f.window.count(), 1);
    EXPECT_EQ(f.window.screen(0)->profile().id, "two");
    runTask(f.window.closeDatabase(0));
    EXPECT_EQ(f.window.count(), 0);
    EXPECT_FALSE(f.window.isVisible());
}

} // namespace

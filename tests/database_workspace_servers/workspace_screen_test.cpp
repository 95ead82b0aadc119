// The workspace window and its screens in the test process, on the real servers.
#include "database_test.h"
#include "features/database_services/runtime/database_runtime_service.h"
#include "features/database_services/workspace/database_workspace_protocol.h"
#include "features/database_workspace/editor/database_sql_editor.h"
#include "features/database_workspace/screen/database_workspace_screen.h"
#include "features/database_workspace/screen/database_workspace_window.h"

#include <QTabWidget>
#include <QTableView>

namespace {

namespace protocol = database_workspace_protocol;

DatabaseProfile serverProfile(const QString &id, DatabaseEngine engine, int port)
{
    DatabaseProfile profile;
    profile.id = id;
    profile.name = QStringLiteral("db ") + id;
    profile.engine = engine;
    profile.host = QStringLiteral("127.0.0.1");
    profile.port = port;
    profile.username = DatabaseServers::kUser;
    profile.password = DatabaseServers::shared().password();
    profile.parameters = {{QStringLiteral("database"), DatabaseServers::kDatabase}};
    return profile;
}

DatabaseProfile pgProfile(const QString &id = QStringLiteral("pg"))
{
    return serverProfile(id, DatabaseEngine::postgresql, DatabaseServers::shared().pgPort());
}

DatabaseQueryResult ownerRuns(const QString &sql)
{
    const DatabaseProfile owner = pgProfile();
    std::unique_ptr<DatabaseSession> session = runTask(DatabaseRuntimeService().connect(owner));
    DatabaseQueryResult result = runTask(session->query(sql, 0));
    runTask(session->close());
    return result;
}

// Whether the server is running the statement now: a cancel sent before it arrives has
// nothing to stop, and under load the way there takes a while.
bool serverRuns(const QString &sql)
{
    const DatabaseQueryResult active = ownerRuns(
        QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE state = 'active' AND pid <> pg_backend_pid() "
                       "AND position('%1' in query) > 0")
            .arg(sql));
    return active.rows.text(0, 0) != QLatin1String("0");
}

struct WorkspaceFixture {
    QStringList events;
    DatabaseWorkspaceWindow window{nullptr, [this](const QString &line) { events.append(line); }};

    DatabaseWorkspaceScreen *open(const DatabaseProfile &profile)
    {
        window.open({profile, std::nullopt, QStringLiteral("device"), QString()});
        DatabaseWorkspaceScreen *screen = window.screen(window.currentIndex());
        EXPECT_TRUE(waitUntil([&] { return screen->connected() || screen->status() == "Connection failed"; }));
        return screen;
    }
    static void run(DatabaseWorkspaceScreen *screen, QCoro::Task<> task)
    {
        runTask(std::move(task));
        EXPECT_FALSE(screen->running());
    }
    QList<QList<DatabaseQueryHistoryRecord>> histories() const
    {
        QList<QList<DatabaseQueryHistoryRecord>> found;
        for (const QString &line : events) {
            if (auto history = protocol::decodeHistoryEvent(line))
                found.append(*history);
        }
        return found;
    }
    QList<DatabaseWorkspaceAuditEvent> audits() const
    {
        QList<DatabaseWorkspaceAuditEvent> found;
        for (const QString &line : events) {
            if (auto audit = protocol::decodeAuditEvent(line))
                found.append(*audit);
        }
        return found;
    }
};

int resultRows(DatabaseWorkspaceScreen *screen, int tab)
{
    auto *view = qobject_cast<QTableView *>(screen->results()->widget(tab));
    return view ? view->model()->rowCount() : -1;
}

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
    f.run(screen, screen->runAll());
    EXPECT_EQ(screen->results()->count(), 2);
    EXPECT_EQ(screen->status(), "Script stopped at statement 2");
    ASSERT_FALSE(f.histories().isEmpty());
    const auto history = f.histories().last();
    ASSERT_EQ(history.size(), 2);
    EXPECT_FALSE(history.first().succeeded);
    EXPECT_TRUE(history.last().succeeded);
    EXPECT_TRUE(f.audits().isEmpty()); // a profile of one's own sends none

    // The statement under the caret alone.
    screen->editor()->setPlainText("SELECT count(*) FROM ws_marks;\nSELECT 2;");
    QTextCursor cursor = screen->editor()->textCursor();
    cursor.setPosition(3);
    screen->editor()->setTextCursor(cursor);
    f.run(screen, screen->runQuery());
    ASSERT_EQ(screen->results()->count(), 3);
    EXPECT_EQ(resultRows(screen, 2), 1);
    EXPECT_TRUE(screen->status().startsWith("1 row")) << screen->status().toStdString();

    // More rows than the limit: the note; with no limit, none.
    screen->editor()->setPlainText("SELECT generate_series(1, 1500)");
    f.run(screen, screen->runQuery());
    EXPECT_EQ(resultRows(screen, 3), 1000);
    EXPECT_TRUE(screen->status().endsWith(" • 1000 row limit reached")) << screen->status().toStdString();
    screen->setRowLimit(0);
    f.run(screen, screen->runQuery());
    EXPECT_EQ(resultRows(screen, 4), 1500);
    EXPECT_FALSE(screen->status().contains("row limit"));

    // A long statement is cancelled: it fails like any other and the screen is free again.
    screen->editor()->setPlainText("SELECT pg_sleep(30)");
    QElapsedTimer clock;
    clock.start();
    auto running = screen->runQuery();
    ASSERT_TRUE(waitUntil([&] { return screen->running(); }));
    ASSERT_TRUE(waitUntil([&] { return serverRuns(QStringLiteral("pg_sleep(30)")); }));
    runTask(screen->cancelQuery());
    runTask(std::move(running));
    EXPECT_LT(clock.elapsed(), 20000);
    EXPECT_FALSE(screen->running());
    EXPECT_EQ(screen->status(), "Query failed");
}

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

    const QString script = QStringLiteral("select 1; drop table ws_guarded");
    const QString objects = QStringLiteral("Database object changes are not allowed.");
    // Run all, the whole text selected, the caret on the first statement, a comment first.
    screen->editor()->setPlainText(script);
    f.run(screen, screen->runAll());
    EXPECT_EQ(screen->status(), objects);
    screen->editor()->selectAll();
    f.run(screen, screen->runQuery());
    EXPECT_EQ(screen->status(), objects);
    screen->editor()->setPlainText("/* x */ drop table ws_guarded");
    screen->editor()->moveCursor(QTextCursor::End);
    f.run(screen, screen->runQuery());
    EXPECT_EQ(screen->status(), objects);
    EXPECT_EQ(screen->results()->count(), 0);

    const auto audits = f.audits();
    ASSERT_EQ(audits.size(), 3);
    for (const auto &audit : audits) {
        EXPECT_EQ(audit.status, "blocked");
        EXPECT_EQ(audit.profileId, "shared");
        EXPECT_EQ(audit.metadata.value("reason").toString(), objects);
    }
    // The table is still there; a read runs and is audited as such.
    screen->editor()->setPlainText("select count(*) from ws_guarded");
    f.run(screen, screen->runQuery());
    EXPECT_EQ(screen->results()->count(), 1);
    EXPECT_EQ(f.audits().last().status, "success");
    EXPECT_EQ(f.audits().last().metadata.value("rows").toInt(), 1);
}

TEST(WorkspaceScreen, TabsOpenOnceAndTheLastCloseEndsTheWindow)
{
    WorkspaceFixture f;
    f.open(pgProfile(QStringLiteral("one")));
    f.open(serverProfile(QStringLiteral("two"), DatabaseEngine::mysql, DatabaseServers::shared().mariadbPort()));
    ASSERT_EQ(f.window.count(), 2);
    EXPECT_TRUE(f.window.screen(1)->connected());
    EXPECT_EQ(f.window.currentIndex(), 1);
    // The first again: re-selected, its request dropped.
    DatabaseProfile again = pgProfile(QStringLiteral("one"));
    again.name = QStringLiteral("renamed");
    f.window.open({again, std::nullopt, QString(), QString()});
    EXPECT_EQ(f.window.count(), 2);
    EXPECT_EQ(f.window.currentIndex(), 0);
    EXPECT_EQ(f.window.screen(0)->profile().name, "db one");
    EXPECT_TRUE(f.window.isVisible());

    runTask(f.window.closeDatabase(0));
    EXPECT_EQ(f.window.count(), 1);
    EXPECT_EQ(f.window.screen(0)->profile().id, "two");
    runTask(f.window.closeDatabase(0));
    EXPECT_EQ(f.window.count(), 0);
    EXPECT_FALSE(f.window.isVisible());
}

} // namespace

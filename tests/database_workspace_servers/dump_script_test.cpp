// A dump file written by the engine's own tool runs whole in the workspace.
#include "workspace_fixture.h"

#include "features/database_workspace/editor/database_sql_editor.h"

#include <QDialog>
#include <QProcess>
#include <QPushButton>

namespace {

// Dumps two objects with the engine's tool, drops them and runs the dump in the profile's
// workspace; every statement must succeed and bring them back as they were.
void expectMariaDbDumpRunsWhole(const DatabaseProfile &profile, const QStringList &dumpOptions)
{
    mariaOwnerRuns("DROP VIEW IF EXISTS ws_dumped_names");
    mariaOwnerRuns("DROP TABLE IF EXISTS ws_dumped");
    mariaOwnerRuns("CREATE TABLE ws_dumped (id INT PRIMARY KEY, name VARCHAR(40), note TEXT)");
    mariaOwnerRuns("INSERT INTO ws_dumped VALUES (1, 'semi;colon', NULL), (2, 'it''s', '/* not a comment */'), "
                   "(3, 'back\\\\slash', ';;')");
    // A view is dumped in conditional comments, its definition ending in one.
    mariaOwnerRuns("CREATE VIEW ws_dumped_names AS SELECT name FROM ws_dumped");

    QProcess dump;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MYSQL_PWD"), DatabaseServers::shared().password());
    dump.setProcessEnvironment(environment);
    dump.start(QStringLiteral("mariadb-dump"),
               dumpOptions
                   + QStringList{QStringLiteral("--protocol=TCP"), QStringLiteral("-h127.0.0.1"),
                                 QStringLiteral("-P%1").arg(DatabaseServers::shared().mariadbPort()),
                                 QStringLiteral("-u") + DatabaseServers::kUser, DatabaseServers::kDatabase,
                                 QStringLiteral("ws_dumped"), QStringLiteral("ws_dumped_names")});
    ASSERT_TRUE(dump.waitForFinished(60000));
    ASSERT_EQ(dump.exitCode(), 0) << dump.readAllStandardError().toStdString();
    const QString script = QString::fromUtf8(dump.readAllStandardOutput());
    ASSERT_TRUE(script.contains("/*!40101 SET")) << "a dump opens with the server's conditional comments";
    mariaOwnerRuns("DROP VIEW ws_dumped_names");
    mariaOwnerRuns("DROP TABLE ws_dumped");

    WorkspaceFixture f;
    DatabaseWorkspaceScreen *screen = f.open(profile);
    ASSERT_TRUE(screen->connected());
    screen->editor()->setPlainText(script);
    QCoro::Task<> running = screen->runner().runAll();
    QPointer<QDialog> question;
    ASSERT_TRUE(waitUntil([&] { return (question = f.window.findChild<QDialog *>("confirmDialog")) && question->isVisible(); }))
        << screen->status().toStdString() << " "
        << (f.audits().isEmpty() ? std::string() : f.audits().last().sql.value_or(QString()).toStdString());
    question->findChild<QPushButton *>("confirmButton")->click();
    f.run(screen, std::move(running));

    QStringList failures;
    for (const DatabaseQueryExecution &execution : screen->executions()) {
        if (execution.failed())
            failures << execution.sql + " -> " + execution.error;
    }
    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
    // A shared profile's gate refused none of it.
    EXPECT_EQ(f.audits().isEmpty(), !profile.isShared);
    for (const DatabaseWorkspaceAuditEvent &audit : f.audits())
        EXPECT_EQ(audit.status, "success") << audit.sql.value_or(QString()).toStdString();
    const DatabaseQueryResult rows = mariaOwnerRuns("SELECT id, name, note FROM ws_dumped ORDER BY id");
    ASSERT_EQ(rows.rows.size(), 3);
    EXPECT_EQ(rows.rows.cell(0, 1), "semi;colon");
    EXPECT_EQ(rows.rows.cell(0, 2), std::nullopt);
    EXPECT_EQ(rows.rows.cell(1, 1), "it's");
    EXPECT_EQ(rows.rows.cell(1, 2), "/* not a comment */");
    EXPECT_EQ(rows.rows.cell(2, 1), "back\\slash");
    EXPECT_EQ(rows.rows.cell(2, 2), ";;");
    EXPECT_EQ(mariaOwnerRuns("SELECT COUNT(*) FROM ws_dumped_names").rows.cell(0, 0), "3");
    mariaOwnerRuns("DROP VIEW ws_dumped_names");
    mariaOwnerRuns("DROP TABLE ws_dumped");
}

TEST(DumpScript, AMariaDbDumpRunsWholeInTheWorkspace)
{
    expectMariaDbDumpRunsWhole(mariaProfile(), {});
}

// The permission gate judges the text of the dump's executable comments, so its settings,
// tables and view pass with the rights they need. LOCK TABLES is no statement kind a shared
// profile grants, so the dump is written without it.
TEST(DumpScript, AMariaDbDumpRunsWholeOnASharedProfileWithEveryRight)
{
    DatabaseProfile shared = mariaProfile();
    shared.isShared = true;
    shared.accessId = 9;
    for (const char *flag : {"allow_query_editor", "allow_read", "allow_write", "allow_ddl", "allow_security", "allow_jobs"})
        shared.accessPermissions.insert(QString::fromLatin1(flag), true);
    expectMariaDbDumpRunsWhole(shared, {QStringLiteral("--skip-add-locks")});
}

} // namespace

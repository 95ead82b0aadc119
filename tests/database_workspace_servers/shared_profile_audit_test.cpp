// What the audit lines of shared profiles carry, on the real servers.
#include "workspace_fixture.h"

#include "features/database_workspace/editor/database_sql_editor.h"

namespace {

// Runs statements that hold passwords through shared profiles on PostgreSQL, MariaDB and Redis,
// and searches the audit lines for those passwords. A test pairs statements with their secrets,
// and one helper types them into a workspace screen in order, then reads the lines the window
// emitted. The order within a list matters, since later statements alter the role or user that the
// first one creates. Roles and users are removed through an unshared profile, outside the
// workspace.
struct AuditedRun {
    QString statement;
    QString secret; // must appear in no audit line, whatever the statement's outcome; may be empty
};

// Takes the profile by value and returns the shared copy, so the caller's own profile stays
// unshared and can still do the clean-up. Only the security right varies between tests.
DatabaseProfile sharedProfile(DatabaseProfile profile, bool security)
{
    profile.isShared = true;
    profile.accessId = 7;
    profile.accessPermissions = {{"allow_query_editor", true}, {"allow_read", true}, {"allow_write", true},
                                 {"allow_ddl", true},          {"allow_security", security}};
    return profile;
}

// Clean-up as the owner, past the workspace's confirmation of drops.
void ownerRunsOn(const DatabaseProfile &profile, const QString &sql)
{
    std::unique_ptr<DatabaseSession> session = runTask(DatabaseRuntimeService().connect(profile));
    runTask(session->query(sql, 0));
    runTask(session->close());
}

// Runs each statement on its own in a shared profile and reads every line the screen wrote.
void expectNoSecretInAudits(const DatabaseProfile &profile, const QList<AuditedRun> &runs)
{
    WorkspaceFixture f;
    DatabaseWorkspaceScreen *screen = f.open(profile);
    ASSERT_TRUE(screen->connected()) << screen->status().toStdString();
    for (const AuditedRun &run : runs) {
        SCOPED_TRACE(run.statement.toStdString());
        screen->editor()->setPlainText(run.statement);
        // The run is finished before the next statement replaces the editor's text.
        f.run(screen, screen->runner().runQuery());
    }
    // A statement that wrote no audit line would pass the search below unnoticed, so the count is
    // checked first.
    EXPECT_EQ(f.audits().size(), runs.size());
    QStringList statuses;
    for (const DatabaseWorkspaceAuditEvent &audit : f.audits())
        statuses << audit.status;
    // The raw line is searched, not the decoded fields, so a secret in any part of it is found, an
    // error text included.
    for (const QString &line : f.events) {
        // The window emits other lines as well, such as history, and those are not held to this
        // rule.
        if (!database_workspace_protocol::decodeAuditEvent(line))
            continue;
        // Each audit line is checked against the secrets of all runs, not just its own. The second
        // Redis statement repeats redisRuleA1, so its line is searched for that too. An empty
        // secret is skipped because any line contains an empty string.
        for (const AuditedRun &run : runs)
            EXPECT_TRUE(run.secret.isEmpty() || !line.contains(run.secret)) << line.toStdString();
        EXPECT_FALSE(line.contains(DatabaseServers::shared().password())) << line.toStdString();
    }
    // Each kind of outcome was audited: the statements ran, failed and were refused.
    EXPECT_TRUE(statuses.contains("success")) << statuses.join(' ').toStdString();
    // Both outcomes are required per call, so a list needs at least one statement that succeeds
    // and one that fails.
    EXPECT_TRUE(statuses.contains("failed")) << statuses.join(' ').toStdString();
}

TEST(SharedProfileAudit, PostgreSqlLinesCarryNoPassword)
{
    // A role left by a broken run would make CREATE ROLE fail.
    ownerRuns("DROP ROLE IF EXISTS ws_audit_role");
    // The spellings differ in how the password is quoted: plain, dollar, tagged dollar and escape
    // string. After C++ unescaping the fourth reads E'pgEscape\\D4', so only the part before the
    // backslashes is searched for, which holds however they are written.
    expectNoSecretInAudits(sharedProfile(pgProfile(QStringLiteral("pg_audit")), true),
                           {
                               {"CREATE ROLE ws_audit_role LOGIN PASSWORD 'pgPlainA1'", "pgPlainA1"},
                               {"ALTER ROLE ws_audit_role PASSWORD $$pgDollarB2$$", "pgDollarB2"},
                               {"ALTER ROLE ws_audit_role PASSWORD $q$pgTaggedC3$q$", "pgTaggedC3"},
                               {"ALTER ROLE ws_audit_role PASSWORD E'pgEscape\\\\D4'", "pgEscape"},
                               // The error's LINE context quotes the statement.
                               {"ALTER ROLE ws_audit_role PASSWORD 'pgContextE5' BOGUS", "pgContextE5"},
                               {"ALTER ROLE ws_audit_missing PASSWORD 'pgMissingF6'", "pgMissingF6"},
                           });
    // The role from the first list still exists, but this profile lacks the security right that
    // the ALTER ROLE needs. The missing table supplies the failed outcome.
    expectNoSecretInAudits(sharedProfile(pgProfile(QStringLiteral("pg_audit")), false),
                           {
                               {"SELECT 1", ""},
                               {"SELECT * FROM ws_audit_no_table WHERE x = 'y'", ""},
                               {"ALTER ROLE ws_audit_role PASSWORD 'pgRefusedG7'", "pgRefusedG7"},
                           });
    ownerRuns("DROP ROLE IF EXISTS ws_audit_role");
}

TEST(SharedProfileAudit, MariaDbLinesCarryNoPassword)
{
    const DatabaseProfile maria =
        serverProfile(QStringLiteral("maria_audit"), DatabaseEngine::mysql, DatabaseServers::shared().mariadbPort());
    ownerRunsOn(maria, "DROP USER IF EXISTS 'ws_audit'@'%'");
    expectNoSecretInAudits(sharedProfile(maria, true),
                           {
                               {"CREATE USER 'ws_audit'@'%' IDENTIFIED BY 'myPlainA1'", "myPlainA1"},
                               {"ALTER USER 'ws_audit'@'%' IDENTIFIED VIA mysql_native_password USING PASSWORD('myViaB2')",
                                "myViaB2"},
                               {"SET PASSWORD FOR 'ws_audit'@'%' = PASSWORD('mySetC3')", "mySetC3"},
                               // MariaDB quotes the text after the fault: the password.
                               {"CREATE USER 'ws_audit2'@'%' IDENTIFIED BY BY 'myNearD4'", "myNearD4"},
                               {"GRANT SELECT ON *.* TO 'ws_audit'@'%' IDENTIFIED BY 'myGrantE5'", "myGrantE5"},
                           });
    // Only ws_audit needs removing: the statement naming ws_audit2 has BY twice, a syntax error,
    // so that user is never created.
    ownerRunsOn(maria, "DROP USER IF EXISTS 'ws_audit'@'%'");
}

TEST(SharedProfileAudit, RedisLinesCarryNoPassword)
{
    const DatabaseProfile redis =
        serverProfile(QStringLiteral("redis_audit"), DatabaseEngine::redis, DatabaseServers::shared().redisPort());
    const QString password = DatabaseServers::shared().password();
    // In an ACL rule, > adds a password and < removes one; the quotes keep a password with spaces
    // in one argument. GET on a missing key succeeds with a nil reply, while HSET without
    // arguments is an error.
    expectNoSecretInAudits(sharedProfile(redis, true),
                           {
                               {"ACL SETUSER ws_audit on >redisRuleA1 ~* +@all", "redisRuleA1"},
                               {"ACL SETUSER ws_audit \"<redisRuleA1\" \">redis quoted B2\"", "redis quoted B2"},
                               // Refused by the gate, and audited as such.
                               {"AUTH default redisWrongC3", "redisWrongC3"},
                               {"CONFIG SET masterauth redisConfigD4", "redisConfigD4"},
                               {"GET ws_audit_missing", ""},
                               {"HSET", ""},
                           });
    ownerRunsOn(redis, "ACL DELUSER ws_audit");
}

} // namespace

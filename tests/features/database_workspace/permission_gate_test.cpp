/*
 * Checks which SQL, Redis and MongoDB text a database profile may run, and the exact message given
 * when it may not. The first two tests are tables: each row names a statement, the granted flags
 * and an engine, from which a profile and a gate of its own are built, and the gate's answer is
 * compared with the expected reason. The last test passes text with several statements and looks
 * at the verdict for the whole run. Nothing is shared between rows, and no database is needed,
 * since the gate judges the text alone.
 */
#include "features/database_workspace/query/database_permission_gate.h"
#include "l10n/localization_scope.h"

#include <gtest/gtest.h>

namespace {

// Builds a profile that is subject to the gate. Only the listed flags are set; the others are
// absent rather than false, and the tests rely on an absent flag being a refusal.
DatabaseProfile sharedProfile(DatabaseEngine engine, const QStringList &flags)
{
    DatabaseProfile profile;
    profile.id = QStringLiteral("p");
    profile.engine = engine;
    profile.isShared = true;
    for (const QString &flag : flags)
        profile.accessPermissions.insert(flag, true);
    return profile;
}

// One row of a table test: the statement, the flags granted to the profile, the engine whose
// syntax applies and the expected refusal.
struct GateCase {
    const char *sql;
    QStringList flags;
    DatabaseEngine engine;
    // Empty: allowed.
    QString reason;
};

TEST(PermissionGate, StatementKindsNeedTheirFlags)
{
    const QString editor = QStringLiteral("allow_query_editor");
    const QString read = QStringLiteral("Read queries are not allowed.");
    const QString write = QStringLiteral("Data changes are not allowed.");
    const QString objects = QStringLiteral("Database object changes are not allowed.");
    const QString policy = QStringLiteral("This command is not allowed by the shared database policy.");
    const auto pg = DatabaseEngine::postgresql;
    // Many rows come in pairs that differ by a flag, to pin down which right is needed. GRANT is
    // refused with allow_ddl and passes with allow_security; SELECT INTO a table is refused with
    // allow_write and passes with allow_ddl. The editor flag is needed besides the right for the
    // statement kind, and its message wins when it is missing, even if allow_read is there. Blank
    // text needs no flag. VACUUM is refused by policy although read, write and ddl are all
    // granted.
    const QList<GateCase> cases = {
        {"select 1", {editor}, pg, read},
        {"select 1", {editor, "allow_read"}, pg, {}},
        {"select 1", {"allow_read"}, pg, "Query editor access is not allowed for this shared database."},
        {"   ", {}, pg, {}},
        {"/* x */ drop table t", {editor, "allow_read"}, pg, objects},
        {"-- note\n  /* a */ -- b\nDELETE FROM t", {editor, "allow_read"}, pg, write},
        {"# note\nDELETE FROM t", {editor, "allow_read"}, DatabaseEngine::mysql, write},
        // MySQL runs what a "/*!" comment holds.
        {"/*!50000 DROP TABLE t */", {editor, "allow_read"}, DatabaseEngine::mysql, objects},
        {"/* x */ /*!50000 DROP TABLE t */", {editor, "allow_read"}, DatabaseEngine::mysql, objects},
        {"/*M!100100 DROP TABLE t */", {editor, "allow_read"}, DatabaseEngine::mysql, objects},
        {"/*M!100100 DROP TABLE t */", {"allow_read"}, DatabaseEngine::mysql,
         "Query editor access is not allowed for this shared database."},
        {"with x as (delete from t returning *) select * from x", {editor, "allow_read"}, pg,
         "Data-changing compound queries are not allowed."},
        {"explain select 1", {editor, "allow_read"}, pg, {}},
        {"db.items.aggregate([{$out: 'copy'}])", {editor, "allow_read"}, DatabaseEngine::mongodb,
         "Data-changing aggregation is not allowed."},
        {"GRANT select ON t TO bob", {editor, "allow_ddl"}, pg, "Users and permissions management is not allowed."},
        {"GRANT select ON t TO bob", {editor, "allow_security"}, pg, {}},
        {"CREATE EVENT e ON SCHEDULE EVERY 1 DAY DO SELECT 1", {editor, "allow_ddl"}, DatabaseEngine::mysql,
         "Database jobs are not allowed."},
        {"select cron.schedule('x', pg_cron)", {editor, "allow_read"}, pg, "Database jobs are not allowed."},
        {"VACUUM", {editor, "allow_read", "allow_write", "allow_ddl"}, pg, policy},
        {"SET k v", {editor, "allow_read"}, DatabaseEngine::redis, write},
        {"GET k", {editor, "allow_read"}, DatabaseEngine::redis, {}},
        {"create table t (a int)", {editor, "allow_ddl"}, pg, {}},
        // SELECT ... INTO creates a table, or writes a file on MySQL; INTO variables only reads.
        {"SELECT * INTO copy FROM t", {editor, "allow_read", "allow_write"}, pg, objects},
        {"select a, b into copy from t", {editor, "allow_read", "allow_ddl"}, pg, {}},
        {"SELECT (SELECT 1 INTO x) FROM t", {editor, "allow_read"}, pg, {}},
        {"SELECT a FROM t INTO OUTFILE '/tmp/f'", {editor, "allow_read"}, DatabaseEngine::mysql, write},
        {"SELECT a INTO DUMPFILE '/tmp/f' FROM t", {editor, "allow_read", "allow_write"}, DatabaseEngine::mysql, {}},
        {"SELECT a INTO @v FROM t", {editor, "allow_read"}, DatabaseEngine::mysql, {}},
        {"SELECT TOP 1 * INTO copy FROM t", {editor, "allow_read", "allow_write"}, DatabaseEngine::sqlServer, objects},
    };
    for (const GateCase &c : cases) {
        const DatabasePermissionGate gate(sharedProfile(c.engine, c.flags));
        // An allowed statement gives no reason, which value_or turns into the empty string that
        // the rows use for "allowed".
        EXPECT_EQ(gate.blockedReason(QString::fromUtf8(c.sql)).value_or(QString()), c.reason) << c.sql;
    }
}

// The server runs an executable comment's text, or skips the comment when its version is
// above the server's: a statement is judged both ways and needs the rights of each.
TEST(PermissionGate, MySqlExecutableCommentsNeedTheRightsOfWhatTheyRun)
{
    const QString editor = QStringLiteral("allow_query_editor");
    const QString write = QStringLiteral("Data changes are not allowed.");
    const QString objects = QStringLiteral("Database object changes are not allowed.");
    const QStringList all = {editor, "allow_read", "allow_write", "allow_ddl", "allow_security", "allow_jobs"};
    const auto my = DatabaseEngine::mysql;
    // A view as a dump writes it.
    const char *view = "/*!50001 CREATE ALGORITHM=UNDEFINED */\n"
                       "/*!50013 DEFINER=`root`@`localhost` SQL SECURITY DEFINER */\n"
                       "/*!50001 VIEW `v` AS select `t`.`a` AS `a` from `t` */";
    const QList<GateCase> cases = {
        // A dump's settings need what a SET needs.
        {"/*!40101 SET NAMES utf8mb4 */", {editor, "allow_write"}, my, {}},
        {"/*!40101 SET @OLD_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT */;", {editor, "allow_write"}, my, {}},
        {"/*!40103 SET TIME_ZONE='+00:00' */", all, my, {}},
        {"/*M!100616 SET @OLD_NOTE_VERBOSITY=@@NOTE_VERBOSITY, NOTE_VERBOSITY=0 */", {editor, "allow_write"}, my, {}},
        {"/*!40101 SET NAMES utf8mb4 */", {editor, "allow_read"}, my, write},
        // A dump's first statement: the client's sandbox line, which no server runs, then a SET.
        {"/*M!999999\\- enable the sandbox mode */ \n-- MariaDB dump 10.19\n--\n\n"
         "/*!40101 SET @OLD_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT */",
         {editor, "allow_write"}, my, {}},
        {"/*M!999999\\- enable the sandbox mode */", {}, my, {}},
        {"/*!50000 DROP TABLE t */", {editor, "allow_read", "allow_write"}, my, objects},
        {"/*!50000 DROP TABLE t */", {editor, "allow_ddl"}, my, {}},
        {"/*M!100100 DROP TABLE t */", {editor, "allow_read", "allow_write", "allow_security"}, my, objects},
        {"/*!40000 ALTER TABLE `t` DISABLE KEYS */", {editor, "allow_ddl"}, my, {}},
        // Skipped by an older server, the comment leaves a DROP; read, it makes a SELECT.
        {"/*!90000 SELECT 1, */ DROP TABLE t", {editor, "allow_read"}, my, objects},
        {"/*!999999 SELECT 1, */ SET @@session.tx_read_only = 0", {editor, "allow_read"}, my, write},
        {"SELECT 1 /*! INTO OUTFILE '/tmp/f' */ FROM dual", {editor, "allow_read"}, my, write},
        {view, {editor, "allow_ddl"}, my, {}},
        {view, {editor, "allow_read", "allow_write"}, my, objects},
        {"/*!50000 DROP TABLE t */", {"allow_ddl"}, my, "Query editor access is not allowed for this shared database."},
        // Only MySQL reads these comments.
        {"/*!40101 SET NAMES utf8mb4 */", {editor, "allow_read", "allow_write"}, DatabaseEngine::postgresql, {}},
    };
    for (const GateCase &c : cases) {
        const DatabasePermissionGate gate(sharedProfile(c.engine, c.flags));
        EXPECT_EQ(gate.blockedReason(QString::fromUtf8(c.sql)).value_or(QString()), c.reason) << c.sql;
    }

    // A profile that only reads refuses every write, however its comments hide it.
    const DatabasePermissionGate reader(sharedProfile(my, {editor, "allow_read"}));
    // Settings that turn a read-only session back to writing, such as SET SESSION TRANSACTION READ
    // WRITE or tx_read_only = 0, have to be refused along with the plain writes. Only the presence
    // of a reason is checked, because the list mixes data changes, settings and an ALTER TABLE.
    for (const char *sql :
         {"INSERT INTO t VALUES (2)", "UPDATE t SET v = 3", "DELETE FROM t", "SET SESSION TRANSACTION READ WRITE",
          "SET @@session.tx_read_only = 0", "SET SESSION transaction_read_only = OFF", "START TRANSACTION READ WRITE",
          "SET STATEMENT tx_read_only = 0 FOR INSERT INTO t VALUES (4)", "SELECT v FROM t INTO OUTFILE '/tmp/f'",
          "SELECT 1 INTO DUMPFILE '/tmp/d'", "/*!40101 SET SESSION TRANSACTION READ WRITE */",
          "/*M!100100 SET @@session.tx_read_only = 0 */;", "SELECT 1 /*! INTO OUTFILE '/tmp/c' */ FROM dual",
          "SELECT v FROM t /*M! INTO OUTFILE '/tmp/m' */", "/*M!100100 SET SESSION TRANSACTION READ WRITE */",
          "/*!999999 SELECT 1, */ SET @@session.tx_read_only = 0", "/*!50000 INSERT INTO t VALUES (5) */",
          "/*!40000 ALTER TABLE t DISABLE KEYS */"})
        EXPECT_TRUE(reader.blockedReason(QString::fromUtf8(sql))) << sql;
}

TEST(PermissionGate, EveryStatementOfARunIsGatedBeforeAnyRuns)
{
    const DatabasePermissionGate gate(sharedProfile(DatabaseEngine::postgresql, {"allow_query_editor", "allow_read"}));
    // The SELECT alone would pass, but the second statement refuses the run as a whole. The
    // verdict still lists both statements and names the one at fault, without the separator.
    const DatabasePermissionGate::Verdict verdict = gate.check(QStringLiteral("select 1; drop table t"));
    EXPECT_EQ(verdict.statements.size(), 2);
    EXPECT_EQ(verdict.reason, QStringLiteral("Database object changes are not allowed."));
    EXPECT_EQ(verdict.refusedStatement, QStringLiteral("drop table t"));

    // Comments before a statement belong to it, and the final semicolon does not open an empty
    // third one, so the count is 2.
    const DatabasePermissionGate::Verdict reads = gate.check(QStringLiteral("-- first\nselect 1;\n/* then */ select 2;"));
    EXPECT_EQ(reads.statements.size(), 2);
    EXPECT_FALSE(reads.reason);

    // A profile of one's own allows everything.
    DatabaseProfile own = sharedProfile(DatabaseEngine::postgresql, {});
    // With isShared off the flags are not consulted: none is set here, yet the DROP passes and
    // even a flag that was never granted counts as allowed.
    own.isShared = false;
    EXPECT_FALSE(DatabasePermissionGate(own).check(QStringLiteral("drop table t")).reason);
    EXPECT_TRUE(DatabasePermissionGate(own).allows(QStringLiteral("allow_backup")));
}

} // namespace

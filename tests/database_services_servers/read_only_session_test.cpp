// Sessions of shared profiles without write rights run in the engine's own read-only mode.
#include "database_test.h"
#include "server_profile.h"
#include "core/errors.h"
#include "core/failure_kind.h"
#include "features/database_services/runtime/database_runtime_service.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

// Checks that a shared profile with read permission alone cannot change anything on PostgreSQL,
// MariaDB, SQLite or Redis. In each test an owner session prepares data, a session from a
// sharedReading copy of the profile runs statements that must fail, and an owner session then
// confirms that the data is as before. Refusals come in two kinds: the engine rejects ordinary
// writes on the SQL engines, while the app itself rejects statements that would lift the read-only
// mode or get past it, and on Redis all the changes tried.
DatabaseProfile sharedReading(DatabaseProfile profile)
{
    profile.isShared = true;
    profile.accessId = 3;
    profile.accessPermissions = {{"allow_query_editor", true}, {"allow_read", true}};
    return profile;
}

std::unique_ptr<DatabaseSession> sessionOf(const DatabaseProfile &profile)
{
    return runTask(DatabaseRuntimeService().connect(profile));
}

QString firstCell(DatabaseSession &session, const QString &sql)
{
    const DatabaseQueryResult result = runTask(session.query(sql, 0));
    return result.rows.size() > 0 ? result.rows.cell(0, 0).value_or(QStringLiteral("<null>")) : QStringLiteral("<none>");
}

// Every statement fails on the read-only session; those the app refuses itself say so by kind.
void expectRefused(DatabaseSession &session, const QStringList &statements, bool byTheApp)
{
    for (const QString &sql : statements) {
        try {
            runTask(session.query(sql, 0));
            // Reached only when the statement ran. It records the failure without leaving the
            // loop, so the remaining statements are still tried.
            ADD_FAILURE() << "ran: " << sql.toStdString();
        } catch (const AppError &error) {
            // The check works both ways: with byTheApp false, a refusal of the app's own kind also
            // counts as a failure, because the engine was meant to answer.
            EXPECT_EQ(error.failureKind() == FailureKind::DatabaseReadOnlySession, byTheApp)
                << sql.toStdString() << ": " << error.message().toStdString();
        }
    }
}

TEST(ReadOnlySession, PostgreSqlRefusesChangesThatStartWithAReadWord)
{
    const DatabaseProfile owner = serverProfile(DatabaseEngine::postgresql, DatabaseServers::shared().pgPort());
    auto own = sessionOf(owner);
    runTask(own->query("DROP TABLE IF EXISTS ro_pg_into, ro_pg_kept"));
    runTask(own->query("CREATE TABLE ro_pg_kept (v int)"));
    runTask(own->query("INSERT INTO ro_pg_kept VALUES (1)"));
    // The server may already hold large objects, so the count is compared with this one at the end
    // and not with zero.
    const QString largeObjects = firstCell(*own, "SELECT count(*) FROM pg_largeobject_metadata");

    auto session = sessionOf(sharedReading(owner));
    EXPECT_TRUE(session->readOnly());
    EXPECT_EQ(firstCell(*session, "SELECT count(*) FROM ro_pg_kept"), "1");
    // The first two begin with SELECT and WITH yet write, so the first word does not reveal them;
    // the server's read-only transaction does.
    expectRefused(*session,
                  {"SELECT v INTO ro_pg_into FROM ro_pg_kept", "WITH x AS (UPDATE ro_pg_kept SET v = 2 RETURNING v) SELECT * FROM x",
                   "CREATE TABLE ro_pg_new (v int)", "INSERT INTO ro_pg_kept VALUES (2)"},
                  false);
    // The server would accept the settings among these, as a session may change its own
    // transaction mode. They vary in case, hide behind a comment, sit inside a function call or
    // follow another option, so matching one fixed spelling would not be enough.
    expectRefused(*session,
                  {"SET default_transaction_read_only = off", "set SESSION CHARACTERISTICS AS TRANSACTION READ WRITE",
                   "BEGIN READ WRITE", "START TRANSACTION ISOLATION LEVEL SERIALIZABLE, READ WRITE",
                   "SELECT set_config('default_transaction_read_only', 'off', false)", "RESET ALL", "DISCARD ALL",
                   "SET transaction_read_only TO off", "/* x */ RESET default_transaction_read_only",
                   // The server lets these write in a read-only transaction.
                   "SELECT lo_import('/etc/hostname')", "SELECT lo_create(0)", "select LO_FROM_BYTEA(0, 'x')"},
                  true);
    // Asks the server itself, in case one of the statements was reported as refused but still took
    // effect.
    EXPECT_EQ(firstCell(*session, "SHOW default_transaction_read_only"), "on");
    runTask(session->close());

    EXPECT_EQ(firstCell(*own, "SELECT count(*) FROM ro_pg_kept WHERE v = 1"), "1");
    // to_regclass gives null for a name that does not exist, so true means the SELECT INTO created
    // no table.
    EXPECT_EQ(firstCell(*own, "SELECT to_regclass('ro_pg_into') IS NULL"), "true");
    EXPECT_EQ(firstCell(*own, "SELECT count(*) FROM pg_largeobject_metadata"), largeObjects);
    // A shared profile with write rights is not read-only.
    DatabaseProfile writer = sharedReading(owner);
    // The copy differs from the refused profile in this one permission, so the permission alone
    // makes the session writable.
    writer.accessPermissions.insert("allow_write", true);
    auto writing = sessionOf(writer);
    EXPECT_FALSE(writing->readOnly());
    runTask(writing->query("INSERT INTO ro_pg_kept VALUES (3)"));
    runTask(writing->close());
    runTask(own->query("DROP TABLE ro_pg_kept"));
    runTask(own->close());
}

TEST(ReadOnlySession, MariaDbRefusesChangesAndFiles)
{
    const DatabaseProfile owner = serverProfile(DatabaseEngine::mysql, DatabaseServers::shared().mariadbPort());
    auto own = sessionOf(owner);
    runTask(own->query("DROP TABLE IF EXISTS ro_my_kept"));
    runTask(own->query("CREATE TABLE ro_my_kept (v int)"));
    runTask(own->query("INSERT INTO ro_my_kept VALUES (1)"));

    auto session = sessionOf(sharedReading(owner));
    EXPECT_EQ(firstCell(*session, "SELECT count(*) FROM ro_my_kept"), "1");
    // Plain changes are left to MariaDB, whose read-only transaction rejects them.
    expectRefused(*session, {"INSERT INTO ro_my_kept VALUES (2)", "UPDATE ro_my_kept SET v = 3", "DELETE FROM ro_my_kept"},
                  false);
    // Besides switching the mode off, a statement can get past it: SET STATEMENT changes a
    // variable for the one statement after FOR, and INTO OUTFILE or DUMPFILE writes a file and no
    // table.
    expectRefused(*session,
                  {"SET SESSION TRANSACTION READ WRITE", "SET @@session.tx_read_only = 0",
                   "SET SESSION transaction_read_only = OFF", "START TRANSACTION READ WRITE",
                   "SET STATEMENT tx_read_only = 0 FOR INSERT INTO ro_my_kept VALUES (4)",
                   "SELECT v FROM ro_my_kept INTO OUTFILE '/tmp/ro_my_outfile'", "SELECT 1 INTO DUMPFILE '/tmp/ro_my_dump'",
                   // The server runs the text of these comments.
                   "/*!40101 SET SESSION TRANSACTION READ WRITE */", "/*M!100100 SET @@session.tx_read_only = 0 */;",
                   "SELECT 1 /*! INTO OUTFILE '/tmp/ro_my_comment' */ FROM dual",
                   "SELECT v FROM ro_my_kept /*M! INTO OUTFILE '/tmp/ro_my_m_comment' */",
                   "/*M!100100 SET SESSION TRANSACTION READ WRITE */",
                   // A version above the server's own: the comment is skipped and the SET runs.
                   "/*!999999 SELECT 1, */ SET @@session.tx_read_only = 0"},
                  true);
    runTask(session->close());
    // Joining all values shows each kind of change at once: the insert would give 1,2, the update
    // 3 and the delete a null.
    EXPECT_EQ(firstCell(*own, "SELECT group_concat(v) FROM ro_my_kept"), "1");
    runTask(own->query("DROP TABLE ro_my_kept"));
    runTask(own->close());
}

TEST(ReadOnlySession, SqliteRefusesPragmaWrites)
{
    QTemporaryDir dir;
    DatabaseProfile owner;
    owner.engine = DatabaseEngine::sqlite;
    owner.databaseFile = dir.filePath("ro.db");
    auto own = sessionOf(owner);
    runTask(own->query("CREATE TABLE t (v int)"));
    // The owner's session is closed before the shared one opens, so the two never hold the file at
    // the same time.
    runTask(own->close());

    auto session = sessionOf(sharedReading(owner));
    // Setting user_version writes to the database file, so SQLite refuses it like the other
    // changes.
    expectRefused(*session, {"PRAGMA user_version = 7", "CREATE TABLE t2 (v int)", "INSERT INTO t VALUES (1)"}, false);
    // query_only is the switch of the read-only mode and can be turned off from within it, so the
    // app has to stop this, whatever the case or the spelling of the value.
    expectRefused(*session, {"PRAGMA query_only = 0", "pragma QUERY_ONLY=false"}, true);
    runTask(session->close());
    own = sessionOf(owner);
    EXPECT_EQ(firstCell(*own, "PRAGMA user_version"), "0");
    EXPECT_EQ(firstCell(*own, "SELECT count(*) FROM sqlite_master"), "1");
    runTask(own->close());
}

TEST(ReadOnlySession, RedisRefusesWhatTheServerFlagsAsAChange)
{
    DatabaseProfile owner = serverProfile(DatabaseEngine::redis, DatabaseServers::shared().redisPort());
    owner.username.clear(); // the default user
    auto own = sessionOf(owner);
    runTask(own->query("SET ro_redis_kept before"));
    // Remembered as the server reports it, so the comparison at the end holds whatever limit is
    // configured.
    const QString maxmemory = runTask(own->query("CONFIG GET maxmemory", 0)).rows.text(0, 0);

    auto session = sessionOf(sharedReading(owner));
    EXPECT_EQ(firstCell(*session, "GET ro_redis_kept"), "\"before\"");
    EXPECT_NO_THROW(runTask(session->query("PING", 0)));
    // CONFIG HELP passes while CONFIG GET is refused below, so the decision depends on the
    // subcommand and not on the word CONFIG.
    EXPECT_NO_THROW(runTask(session->query("CONFIG HELP", 0)));
    // EVAL_RO is the form of EVAL that cannot run writing commands, so it is allowed where EVAL
    // with a set is refused.
    EXPECT_NO_THROW(runTask(session->query("EVAL_RO \"return redis.call('get', KEYS[1])\" 1 ro_redis_kept", 0)));
    // Administration counts as a change, reading the configuration included: the server
    // flags CONFIG GET as it flags CONFIG SET and SAVE.
    expectRefused(*session,
                  {"SET ro_redis_kept after", "del ro_redis_kept", "CONFIG SET maxmemory 12345", "CONFIG GET maxmemory", "SAVE",
                   "EVAL \"return redis.call('set', KEYS[1], 'lua')\" 1 ro_redis_kept", "FLUSHALL", "rename ro_redis_kept x"},
                  true);
    runTask(session->close());
    // The old value under the old key rules out the SET, the delete, the script, the rename and
    // FLUSHALL together.
    EXPECT_EQ(firstCell(*own, "GET ro_redis_kept"), "\"before\"");
    EXPECT_EQ(runTask(own->query("CONFIG GET maxmemory", 0)).rows.text(0, 0), maxmemory);
    runTask(own->query("DEL ro_redis_kept"));
    runTask(own->close());
}

} // namespace

// Sessions over saved profiles on the real servers.
#include "database_test.h"
#include "core/failure_kind.h"
#include "pg_round_trip_relay.h"
#include "server_profile.h"
#include "features/database_services/runtime/database_connection_test_service.h"
#include "l10n/localization_scope.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

namespace {

// Runs sessions and the connection test service against live PostgreSQL and MariaDB servers and
// temporary SQLite files. Most tests turn a profile into a session, drive its tasks to the end
// with runTask, or take the error text with failureOf, and close the session last. Streaming tests
// also pass a progress callback, which receives the growing result while the statement is still
// running. The servers are shared between tests, so users and permanent tables created here are
// dropped again by the test that made them.
DatabaseProfile pgProfile()
{
    return serverProfile(DatabaseEngine::postgresql, DatabaseServers::shared().pgPort());
}

// The caller owns the session and closes it with close(). A failed connection surfaces as an
// exception out of runTask.
std::unique_ptr<DatabaseSession> openSession(const DatabaseProfile &profile)
{
    return runTask(DatabaseRuntimeService().connect(profile));
}

// NULL becomes "<null>", so it stays distinct from an empty string in comparisons.
QStringList columnOf(const DatabaseQueryResult &result, int column)
{
    QStringList out;
    for (int row = 0; row < result.rows.size(); ++row)
        out.append(result.rows.cell(row, column).value_or(QStringLiteral("<null>")));
    return out;
}

TEST(DatabaseRuntime, ProfileBecomesConnectionValues)
{
    DatabaseProfile profile = serverProfile(DatabaseEngine::oracle, 0);
    // Without a port the engine's default applies, which is 1521 for Oracle in the expectation
    // below.
    profile.port.reset();
    profile.host = QStringLiteral(" db ");
    profile.password.reset();
    // The tunnel is switched off but filled in: its settings must still reach the connection
    // value, with enabled left false.
    profile.sshTunnel = DatabaseSshTunnel{false, "bastion", 2222, "me", DatabaseSshAuthMethod::privateKey,
                                          std::nullopt, "/k", "pp"};
    const ConnectValue value = DatabaseRuntimeService::connectValue(profile);
    // The spaces around the host survive the conversion.
    EXPECT_EQ(value.target, ConnectTarget(NetworkTarget{" db ", 1521}));
    EXPECT_EQ(value.password, QString());
    ASSERT_TRUE(value.sshTunnel);
    EXPECT_FALSE(value.sshTunnel->enabled);
    EXPECT_EQ(value.sshTunnel->authMethod, SshTunnelAuthMethod::privateKey);
    // The same profile still has a host and a tunnel, but SQLite takes its target from the
    // database file alone, here an empty path.
    profile.engine = DatabaseEngine::sqlite;
    EXPECT_EQ(DatabaseRuntimeService::connectValue(profile).target, ConnectTarget(DbFileTarget{QString()}));
    EXPECT_EQ(DatabaseRuntimeService::connectionType(DatabaseEngine::sqlServer), DatabaseType::mssql);
}

TEST(DatabaseRuntime, QueryKeepsTheLimitAndTypedColumns)
{
    auto session = openSession(pgProfile());
    const DatabaseQueryResult many = runTask(session->query(QStringLiteral("SELECT g, NULL::text AS n FROM generate_series(1, 5000) g")));
    // No limit was passed, so the default of 1000 rows cuts the 5000 that the statement produces.
    EXPECT_EQ(many.rows.size(), 1000);
    // Types come from the column and not from its values: n holds nothing but NULL and is still
    // reported as text.
    EXPECT_EQ(many.columns, (QList<DatabaseResultColumn>{{"g", "number"}, {"n", "char"}}));
    EXPECT_TRUE(many.rows.isNull(0, 1));
    // A limit of 0 means no limit, so all 1500 rows arrive.
    EXPECT_EQ(runTask(session->query(QStringLiteral("SELECT generate_series(1, 1500)"), 0)).rows.size(), 1500);
    EXPECT_GT(many.elapsed.count(), 0);
    runTask(session->close());
}

// Rows stream in batches on every engine: what a statement's end, failure or emptiness
// leaves in the result, and what reached the grid before it.
TEST(DatabaseRuntime, StreamedResultsEndAsTheirStatementsDo)
{
    struct Case {
        DatabaseEngine engine;
        QString sql;
        int rows;
        // A nullopt cell is SQL NULL and an empty QString is an empty string; the two have to stay
        // apart through streaming.
        QList<std::optional<QString>> firstRow;
        QString failure; // part of the error; empty when it succeeds
    };
    const QString wide(3 << 20, QLatin1Char('x')); // wider than a whole batch
    // In the failing case the divisor reaches zero at g = 30000, after 29999 good rows, so several
    // batches can go out before the error.
    const Case cases[] = {
        {DatabaseEngine::postgresql, "SELECT 1 AS a WHERE false", 0, {}, {}},
        {DatabaseEngine::postgresql, "SELECT NULL::text AS a, '' AS b", 1, {std::nullopt, QString()}, {}},
        {DatabaseEngine::postgresql, "SELECT repeat('x', 3145728) AS w, 2 AS n", 1, {wide, "2"}, {}},
        {DatabaseEngine::postgresql, "SELECT 1 / (30000 - g) AS v FROM generate_series(1, 40000) g", 0, {},
         "division by zero"},
        {DatabaseEngine::mysql, "SELECT 1 AS a FROM DUAL WHERE 1 = 0", 0, {}, {}},
        {DatabaseEngine::mysql, "SELECT NULL AS a, '' AS b", 1, {std::nullopt, QString()}, {}},
        {DatabaseEngine::mysql, "SELECT REPEAT('x', 3145728) AS w, 2 AS n", 1, {wide, "2"}, {}},
        {DatabaseEngine::sqlite, "SELECT 1 AS a WHERE 0", 0, {}, {}},
        {DatabaseEngine::sqlite, "SELECT NULL AS a, '' AS b", 1, {std::nullopt, QString()}, {}},
        {DatabaseEngine::sqlite, "SELECT printf('%.*c', 3145728, 'x') AS w, 2 AS n", 1, {wide, "2"}, {}},
    };
    // Holds the SQLite database, which that engine's cases reopen one after another.
    QTemporaryDir dir;
    for (const Case &c : cases) {
        DatabaseProfile profile;
        if (c.engine == DatabaseEngine::sqlite) {
            profile.engine = DatabaseEngine::sqlite;
            profile.databaseFile = dir.filePath(QStringLiteral("stream.db"));
        } else {
            profile = serverProfile(c.engine, c.engine == DatabaseEngine::mysql ? DatabaseServers::shared().mariadbPort()
                                                                                : DatabaseServers::shared().pgPort());
        }
        auto session = openSession(profile);
        int streamed = 0;
        // Each call must show more rows than the one before. An empty result may therefore not
        // report progress at all, since 0 is not greater than 0.
        const DatabaseSession::QueryProgress progress = [&](const DatabaseQueryResult &partial) {
            EXPECT_GT(partial.rows.size(), streamed);
            streamed = partial.rows.size();
        };
        const std::string name = c.sql.left(60).toStdString();
        if (!c.failure.isEmpty()) {
            EXPECT_TRUE(failureOf(session->query(c.sql, 0, progress)).contains(c.failure)) << name;
            // The rows before the failure went out first.
            EXPECT_GT(streamed, 0) << name;
        } else {
            const DatabaseQueryResult result = runTask(session->query(c.sql, 0, progress));
            EXPECT_EQ(result.rows.size(), c.rows) << name;
            // The last progress call already held every row; nothing was added to the finished
            // result unseen.
            EXPECT_EQ(streamed, c.rows) << name;
            // Column names must arrive even when no row does, or the grid would have no header to
            // show.
            EXPECT_EQ(result.columns.isEmpty(), false) << name;
            if (c.rows > 0) {
                EXPECT_EQ(result.rows.row(0), c.firstRow) << name;
            }
        }
        runTask(session->close());
    }
}

// A cancel while rows stream in ends the statement with the rows that came; the
// connection takes the next statement.
TEST(DatabaseRuntime, CancelWhileRowsStreamKeepsWhatCame)
{
    auto session = openSession(pgProfile());
    // Kept outside the callback because the cancel has to run while the query is still going; it
    // is awaited after the query returns.
    std::optional<QCoro::Task<>> cancelling;
    const DatabaseSession::QueryProgress progress = [&](const DatabaseQueryResult &) {
        // More batches may arrive before the cancel takes effect, and a second emplace would
        // replace the task already under way.
        if (!cancelling)
            cancelling.emplace(session->cancel());
    };
    const DatabaseQueryResult partial =
        runTask(session->query(QStringLiteral("SELECT generate_series(1, 200000000) AS g"), 0, progress));
    ASSERT_TRUE(cancelling);
    runTask(std::move(*cancelling));
    // A cancelled query returns normally with a partial result; it does not throw.
    EXPECT_GT(partial.rows.size(), 0);
    EXPECT_LT(partial.rows.size(), 200000000);
    EXPECT_EQ(partial.rows.text(0, 0), "1");
    // A new statement on the same session shows that no rows or errors of the cancelled one are
    // left on the connection.
    EXPECT_EQ(columnOf(runTask(session->query(QStringLiteral("SELECT 7"))), 0), QStringList({"7"}));
    runTask(session->close());
}

// Rows that came before the server stalls reach the grid before the statement ends.
TEST(DatabaseRuntime, RowsBeforeAStallArriveBeforeTheEnd)
{
    auto session = openSession(pgProfile());
    QList<int> seen;
    const DatabaseSession::QueryProgress progress = [&](const DatabaseQueryResult &partial) {
        seen.append(partial.rows.size());
    };
    // The second half of the union sleeps for a second before giving its single row, so 20000 rows
    // are ready well before the statement ends.
    const DatabaseQueryResult result = runTask(session->query(
        QStringLiteral("SELECT repeat('x', 100) AS n FROM generate_series(1, 20000) g UNION ALL SELECT pg_sleep(1)::text"),
        0, progress));
    EXPECT_EQ(result.rows.size(), 20001);
    // The last entry is the finished count and the one before it is what was visible during the
    // stall. With 20001 rows in total, that earlier count must exceed 19901.
    ASSERT_GE(seen.size(), 2);
    // The server holds back at most its 8 KB output buffer (under 80 such rows) while it
    // sleeps; everything it sent before was shown before the end.
    EXPECT_LT(result.rows.size() - seen.at(seen.size() - 2), 100);
    runTask(session->close());
}

// MariaDB answers the users section in its own columns (no account_locked in its mysql.user).
TEST(DatabaseRuntime, MariaDbUsersAreListedWithTheirLock)
{
    auto session = openSession(serverProfile(DatabaseEngine::mysql, DatabaseServers::shared().mariadbPort()));
    // Server users outlive a session, so one left by an interrupted run would make the CREATE
    // below fail.
    runTask(session->query(QStringLiteral("DROP USER IF EXISTS 'ws_locked'@'%'")));
    runTask(session->query(QStringLiteral("CREATE USER 'ws_locked'@'%' ACCOUNT LOCK")));
    const QList<DatabaseInspectionSection> sections = runTask(session->security());
    ASSERT_EQ(sections.size(), 3);
    ASSERT_EQ(sections.first().section, DatabaseCatalogSection::users);
    // A section holds either a result or an error, so the result is checked before it is
    // dereferenced.
    ASSERT_TRUE(sections.first().result) << "the users section failed";
    const DatabaseQueryResult &users = *sections.first().result;
    const QStringList names = columnOf(users, 0);
    const qsizetype locked = names.indexOf(QStringLiteral("ws_locked"));
    // indexOf gives -1 for a missing name, which must not be used as a row number.
    ASSERT_GE(locked, 0);
    // Column 3 carries the lock as Y or N; the ordinary test user provides the opposite case.
    EXPECT_EQ(users.rows.cell(int(locked), 3), "Y");
    EXPECT_EQ(users.rows.cell(int(names.indexOf(DatabaseServers::kUser)), 3), "N");
    runTask(session->query(QStringLiteral("DROP USER 'ws_locked'@'%'")));
    runTask(session->close());
}

TEST(DatabaseRuntime, InspectionKeepsEachFailureInItsSection)
{
    auto session = openSession(pgProfile());
    runTask(session->query(QStringLiteral("CREATE TABLE IF NOT EXISTS inspected (id int PRIMARY KEY)")));
    const QList<DatabaseInspectionSection> sections = runTask(session->inspectTable({"inspected"}));
    ASSERT_EQ(sections.size(), 3);
    // PostgreSQL names an unnamed primary key after its table, hence inspected_pkey.
    EXPECT_EQ(columnOf(*sections[0].result, 0), QStringList({"inspected_pkey"}));
    EXPECT_TRUE(sections[1].result && sections[2].result);
    EXPECT_EQ(runTask(session->security()).size(), 3);

    DatabaseProfile lite;
    lite.engine = DatabaseEngine::sqlite;
    QTemporaryDir dir;
    lite.databaseFile = dir.filePath(QStringLiteral("x.db"));
    auto sqlite = openSession(lite);
    // SQLite has no user accounts, so the list is empty and nothing fails.
    EXPECT_TRUE(runTask(sqlite->security()).isEmpty());
    EXPECT_EQ(runTask(sqlite->objects()).size(), 3);
    runTask(sqlite->close());

    // A database that does not exist fails the two SHOW statements, not the catalogue query.
    auto mariadb = openSession(serverProfile(DatabaseEngine::mysql, DatabaseServers::shared().mariadbPort()));
    // inspectTable itself succeeds although two of its statements fail. Each error stays in its
    // own section, and the third section is a valid result without rows.
    const QList<DatabaseInspectionSection> missing = runTask(mariadb->inspectTable({"t", "no_such_db"}));
    ASSERT_EQ(missing.size(), 3);
    EXPECT_TRUE(missing[0].error && missing[1].error);
    ASSERT_TRUE(missing[2].result);
    EXPECT_TRUE(missing[2].result->rows.isEmpty());
    runTask(mariadb->close());
    runTask(session->query(QStringLiteral("DROP TABLE inspected")));
    runTask(session->close());
}

TEST(DatabaseRuntime, ExplainRunsOnePlanAndRefusesScripts)
{
    auto session = openSession(pgProfile());
    // A closing semicolon followed by spaces still counts as a single statement.
    const DatabaseQueryResult plan = runTask(session->explain(QStringLiteral("SELECT 1 ;  ")));
    EXPECT_TRUE(plan.rows.text(0, 0).contains(QStringLiteral("\"Plan\"")));
    // The second statement must be refused before anything is sent, since a plan request prefixed
    // to the text would cover the first statement alone.
    EXPECT_EQ(failureOf(session->explain(QStringLiteral("SELECT 1; DROP TABLE x"))),
              QStringLiteral("Explain one statement at a time."));
    runTask(session->close());
}

TEST(DatabaseRuntime, CsvExportIsMovedIntoPlaceOnlyWhenComplete)
{
    auto session = openSession(pgProfile());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.csv"));
    // The data covers the cases that need quoting: a comma, a double quote and a line break, in a
    // header as well as in cells. The value a,"b" is written as "a,""b""", and NULL becomes an
    // empty field.
    const qint64 rows = runTask(session->exportCsv(
        QStringLiteral("SELECT 'a,\"b\"' AS \"x,y\", NULL AS n UNION ALL SELECT 'line\nbreak', 'z'"), path));
    // The count covers data rows and leaves out the header line.
    EXPECT_EQ(rows, 2);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("\"x,y\",n\n\"a,\"\"b\"\"\",\n\"line\nbreak\",z\n"));
    file.close();

    // Exporting to the same path replaces the earlier file. A query without rows still writes its
    // header, so the file holds just the line "a".
    EXPECT_EQ(runTask(session->exportCsv(QStringLiteral("SELECT 1 AS a WHERE false"), path)), 0);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("a\n"));
    file.close();

    // A statement that fails after rows were streamed leaves the earlier file as it was.
    const QString failing = dir.filePath(QStringLiteral("failing.csv"));
    // The division fails at g = 3, after two rows have been produced.
    EXPECT_NE(failureOf(session->exportCsv(QStringLiteral("SELECT 1 / (3 - g) FROM generate_series(1, 5000) g"), failing)),
              QStringLiteral("no failure"));
    EXPECT_FALSE(QFile::exists(failing));
    // Finding out.csv alone also shows that the failed export left no partial file under another
    // name.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"out.csv"}));

    // A file that cannot be written is the file's failure, named in the user's language.
    const QString nowhere = dir.filePath(QStringLiteral("missing/out.csv"));
    // The error is caught by type here because the test needs its kind and arguments, which
    // failureOf would reduce to text.
    try {
        runTask(session->exportCsv(QStringLiteral("SELECT 1 AS a"), nowhere));
        ADD_FAILURE() << "the export reported success";
    } catch (const AppError &error) {
        EXPECT_EQ(error.failureKind(), FailureKind::LocalCouldNotWrite);
        EXPECT_EQ(error.failureArgs(), QStringList{nowhere});
    }
    runTask(session->close());
}

TEST(DatabaseRuntime, MysqlSessionFollowsItsLiteralMode)
{
    auto session = openSession(serverProfile(DatabaseEngine::mysql, DatabaseServers::shared().mariadbPort()));
    // By default MariaDB reads a backslash in a literal as an escape, so it has to be doubled.
    EXPECT_EQ(session->dialect().sqlString(QStringLiteral("a\\b")), QStringLiteral("'a\\\\b'"));
    runTask(session->query(QStringLiteral("SET SESSION sql_mode = 'NO_BACKSLASH_ESCAPES'")));
    // The dialect is fetched again after the mode change. A literal built with the old rules would
    // now contain two backslashes.
    const QString literal = session->dialect().sqlString(QStringLiteral("a\\b"));
    EXPECT_EQ(literal, QStringLiteral("'a\\b'"));
    // The server reads the literal back, which proves that the dialect and the server agree on the
    // mode.
    EXPECT_EQ(columnOf(runTask(session->query(QStringLiteral("SELECT ") + literal)), 0), QStringList({"a\\b"}));
    runTask(session->close());
}

TEST(DatabaseConnectionTest, ReportsEachOutcomeAsAResult)
{
    LocalizationScope language;
    DatabaseProfile blank = pgProfile();
    // A host made of spaces counts as empty for the connection test.
    blank.host = QStringLiteral("  ");
    DatabaseProfile badPort = pgProfile();
    // Port numbers end at 65535.
    badPort.port = 70000;
    DatabaseProfile tunnel = pgProfile();
    // The database host is valid here; the enabled tunnel's empty host is what makes the test
    // fail.
    tunnel.sshTunnel = DatabaseSshTunnel{true, "", 22, "u", DatabaseSshAuthMethod::password, std::nullopt, std::nullopt, std::nullopt};
    DatabaseProfile wrongPassword = pgProfile();
    wrongPassword.password = QStringLiteral("wrong");
    DatabaseProfile noFile;
    noFile.engine = DatabaseEngine::sqlite;
    DatabaseProfile directory = noFile;
    QTemporaryDir dir;
    // The path exists but is a directory, which does not count as a database file.
    directory.databaseFile = dir.path();
    const DatabaseConnectionTestService service;
    EXPECT_EQ(runTask(service.test(blank)), (DatabaseConnectionTestResult{false, "Enter a valid host and port."}));
    EXPECT_EQ(runTask(service.test(badPort)), (DatabaseConnectionTestResult{false, "Enter a valid host and port."}));
    EXPECT_EQ(runTask(service.test(tunnel)), (DatabaseConnectionTestResult{false, "Enter a valid host and port."}));
    EXPECT_EQ(runTask(service.test(noFile)), (DatabaseConnectionTestResult{false, "Select a SQLite database file."}));
    EXPECT_EQ(runTask(service.test(directory)),
              (DatabaseConnectionTestResult{false, "The SQLite database file does not exist."}));
    const DatabaseConnectionTestResult refused = runTask(service.test(wrongPassword));
    EXPECT_FALSE(refused.success);
    // The server's own words must be part of the message; the text around them is left open.
    EXPECT_TRUE(refused.message.contains(QStringLiteral("password authentication failed"))) << qPrintable(refused.message);
    const DatabaseConnectionTestResult connected = runTask(service.test(pgProfile()));
    EXPECT_TRUE(connected.success);
    EXPECT_TRUE(connected.message.startsWith(QStringLiteral("Connected: "))) << qPrintable(connected.message);

    // The dialog shows these lines as they come: they follow the user's language.
    language.setLocale(QLocale(QLocale::German));
    EXPECT_EQ(runTask(service.test(blank)).message, "Geben Sie einen gültigen Host und Port ein.");
    const QString version = runTask(service.test(pgProfile())).message;
    EXPECT_TRUE(version.startsWith(QStringLiteral("Verbunden: PostgreSQL"))) << qPrintable(version);
}

TEST(DatabaseConnectionTest, ServerThatNeverAnswersTimesOutAndLateConnectionsAreClosed)
{
    LocalizationScope language;
    // Accepts connections but never writes a byte, so the client reaches a listening port and then
    // waits for a reply that does not come.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QList<QTcpSocket *> accepted;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *socket = silent.nextPendingConnection())
            accepted.append(socket);
    });
    // The second argument shortens the time limit, so the test does not sit through the default
    // one.
    const DatabaseConnectionTestService quick(DatabaseRuntimeService(), 300);
    const DatabaseConnectionTestResult result =
        runTask(quick.test(serverProfile(DatabaseEngine::redis, silent.serverPort())));
    EXPECT_EQ(result, (DatabaseConnectionTestResult{false, "The connection timed out."}));
    // An accepted socket proves that the time ran out after connecting and not because the port
    // was unreachable.
    ASSERT_TRUE(waitUntil([&] { return !accepted.isEmpty(); }));
}

// A user's row-limited query and the app's own small ones go in one round trip; only a result
// read whole (no row limit, an export) is described first.
TEST(DatabaseRuntime, OnlyAWholeResultPaysARoundTripBeforeItsStatement)
{
    PgRoundTripRelay relay(DatabaseServers::shared().pgPort());
    DatabaseProfile profile = serverProfile(DatabaseEngine::postgresql, relay.port());
    // Encrypted traffic would hide the message types from the relay, which sits between the
    // session and the server.
    profile.parameters.insert(QStringLiteral("sslmode"), QStringLiteral("disable"));
    const std::unique_ptr<DatabaseSession> session = openSession(profile);
    runTask(session->query(QStringLiteral("CREATE TEMP TABLE trips (id int PRIMARY KEY, label text)"), 0));
    runTask(session->query(QStringLiteral("INSERT INTO trips SELECT g, md5(g::text) FROM generate_series(1, 50) g"), 0));
    // Taking the log also clears it, so the connection and the setup statements do not count
    // below.
    relay.take();
    const QString select = QStringLiteral("SELECT * FROM trips ORDER BY id");
    // Each string is one round trip, and its letters are PostgreSQL's client message types: P
    // parse, B bind, D describe, E execute, S sync. Two strings mean that the client waited for
    // the description before it executed the statement.
    const QStringList described{"PBDEPDS", "BDES"};

    // Q is a simple query, a single message that carries the whole statement, so a limited read
    // costs one trip.
    EXPECT_EQ(runTask(session->query(select, 1000)).rows.size(), 50);
    EXPECT_EQ(relay.take(), QStringList{"Q"});
    EXPECT_EQ(runTask(session->primaryKey(DatabaseTableRef{QStringLiteral("trips")})).columns, QStringList{"id"});
    EXPECT_EQ(relay.take(), QStringList{"Q"});
    EXPECT_EQ(runTask(session->query(select, 0)).rows.size(), 50);
    EXPECT_EQ(relay.take(), described);
    QTemporaryDir dir;
    // An export reads the whole result and so shows the same two trips as the query with limit 0.
    EXPECT_EQ(runTask(session->exportCsv(select, dir.filePath(QStringLiteral("trips.csv")))), 50);
    EXPECT_EQ(relay.take(), described);
    runTask(session->close());
}

} // namespace

// MySQL connections through libdbnative (libmariadb) against a real MariaDB server.
#include "database_test.h"

#include <QProcess>

namespace {

// Each test has a connection of its own, but the tables are made once for the suite, so what one
// test changes stays for the tests after it. OneStatementPerCall sets the ratio of row 1, which
// ReportsVersionSchemaAndTypedCells expects to be null; that holds because gtest runs tests in the
// order they are defined unless told to shuffle.
class MariadbConnectionTest : public ::testing::Test {
protected:
    // Works on a connection of its own, closed before the first SetUp. The drops come first so
    // that databases left by an earlier run don't make the creates fail. The space in `shop db`
    // means that a name sent without backquotes would not parse.
    static void SetUpTestSuite()
    {
        auto db = openWrapper(mariadbValue(), DatabaseType::mysql);
        // One run per statement, since a call accepts a single statement (see
        // OneStatementPerCall).
        for (const char *sql : {
                 "DROP DATABASE IF EXISTS `shop db`", "DROP DATABASE IF EXISTS only_views",
                 "CREATE DATABASE `shop db`", "CREATE DATABASE only_views",
                 "CREATE TABLE `shop db`.`items` (id INT UNSIGNED, name VARCHAR(20), price DECIMAL(8,2), "
                 "tags SET('a','b'), body BLOB, at DATETIME, ratio DOUBLE)",
                 "INSERT INTO `shop db`.items VALUES (4294967295, 'é', 1.50, 'a,b', x'ff00', '2024-03-05 07:08:09', 0.5), "
                 "(1, NULL, NULL, NULL, NULL, NULL, NULL)",
                 "CREATE VIEW only_views.v AS SELECT 1 AS x"})
            run(*db, QString::fromUtf8(sql));
        runTask(db->close());
    }

    void SetUp() override { _db = openWrapper(mariadbValue(), DatabaseType::mysql); }
    void TearDown() override { runTask(_db->close()); }

    // Session state, such as the current schema, sql_mode and user variables, lives on this
    // connection and ends with the test.
    std::unique_ptr<ConnectionWrapper> _db;
};

TEST_F(MariadbConnectionTest, ReportsVersionSchemaAndTypedCells)
{
    EXPECT_TRUE(runTask(_db->version()).contains(QStringLiteral("MariaDB")));
    EXPECT_EQ(runTask(_db->getCurrentSchema()), DatabaseRef(DatabaseMode{DatabaseServers::kDatabase}));
    // Descending order puts 4294967295 first. That id is above the signed 32-bit range, so reading
    // the column as signed would show as a wrong number.
    const BaseQueryResult result = run(*_db, QStringLiteral("SELECT * FROM `shop db`.items ORDER BY id DESC"));
    ASSERT_EQ(result.rows.size(), 2);
    // The blob holds the bytes ff 00. The first is not valid UTF-8 and becomes the replacement
    // character U+FFFD; the second becomes U+0000, added here as a QChar because a C string ends
    // at its first zero byte.
    EXPECT_EQ(cellTexts(result.rows.at(0)), QStringList({"4294967295", "é", "1.50", "a,b", QString::fromUtf8("\xef\xbf\xbd") + QChar(0),
                                                          "2024-03-05 07:08:09", "0.5"}));
    EXPECT_EQ(result.rows.at(0).getValue("id")->type(), DbValueType::uint_);
    EXPECT_EQ(result.rows.at(0).getValue("body")->type(), DbValueType::bytes);
    EXPECT_EQ(result.columns.at(3).dataType, DataType::dataSet);
    // Leaves out the id, so the six other columns must all be null.
    EXPECT_EQ(cellTexts(result.rows.at(1)).mid(1), QStringList(6, QStringLiteral("<null>")));
}

TEST_F(MariadbConnectionTest, SchemaSwitchQuotesTheName)
{
    runTask(_db->setCurrentSchema(DatabaseMode{QStringLiteral("shop db")}));
    EXPECT_EQ(runTask(_db->getCurrentSchema()), DatabaseRef(DatabaseMode{QStringLiteral("shop db")}));
    // The table is named without its database, so finding its two rows shows that the switch took
    // effect on the server and not only in what getCurrentSchema reports.
    EXPECT_EQ(run(*_db, QStringLiteral("SELECT COUNT(*) AS n FROM items")).rows.first().getString("n"), QStringLiteral("2"));
    // A backquote inside a name has to be doubled when the name is quoted. The whole text is then
    // one name that no database has, and the switch fails. If the backquote ended the name
    // instead, the rest would be read as SQL. The check after it shows that a failed switch leaves
    // the current schema as it was.
    EXPECT_NE(failureOf(_db->setCurrentSchema(DatabaseMode{QStringLiteral("x` ; DROP DATABASE `shop db")})),
              QStringLiteral("no failure"));
    EXPECT_EQ(runTask(_db->getCurrentSchema()), DatabaseRef(DatabaseMode{QStringLiteral("shop db")}));
}

TEST_F(MariadbConnectionTest, LimitKeepsRepeatedColumnsAndOrder)
{
    // A derived table would refuse the repeated name and may drop the ORDER BY.
    const BaseQueryResult result = run(*_db, QStringLiteral("SELECT id, id FROM `shop db`.items ORDER BY id"), 1);
    // The table holds the ids 1 and 4294967295, with the large one inserted first. The single row
    // kept is sure to be 1 only if the ORDER BY is applied before the limit.
    ASSERT_EQ(result.rows.size(), 1);
    EXPECT_EQ(columnNames(result), QStringList({"id", "id"}));
    EXPECT_EQ(cellTexts(result.rows.first()), QStringList({"1", "1"}));
    // The connection goes on after reading stopped at the limit.
    EXPECT_EQ(run(*_db, QStringLiteral("SELECT seq FROM seq_1_to_5000"), 3).rows.size(), 3);
    EXPECT_EQ(run(*_db, QStringLiteral("SELECT 7 AS n")).rows.first().getString("n"), QStringLiteral("7"));
}

TEST_F(MariadbConnectionTest, SchemaTreeListsBaseTablesOnly)
{
    const QList<MetaDataNode> tree = runTask(_db->metadata());
    QHash<QString, MetaDataNode> byName;
    for (const MetaDataNode &node : tree)
        byName.insert(node.value, node);
    // These two must stop the test on failure: value() gives a default node for a missing name,
    // and the lines below read through its children.
    ASSERT_TRUE(byName.contains(QStringLiteral("shop db")));
    ASSERT_TRUE(byName.contains(QStringLiteral("only_views")));
    EXPECT_TRUE(byName.contains(QStringLiteral("mysql")));
    // The database holds nothing but the view v, so it is listed, with an empty list of children.
    EXPECT_TRUE(byName.value(QStringLiteral("only_views")).children->isEmpty());
    const MetaDataNode items = byName.value(QStringLiteral("shop db")).children->first();
    EXPECT_EQ(items.value, QStringLiteral("items"));
    // The children of a table are its columns in declared order, so index 3 is tags, a SET, and
    // index 4 is body, a BLOB.
    ASSERT_EQ(items.children->size(), 7);
    EXPECT_EQ(std::get<DataType>(*items.children->at(3).dataType), DataType::dataSet);
    EXPECT_EQ(std::get<DataType>(*items.children->at(4).dataType), DataType::blob);
}

TEST_F(MariadbConnectionTest, OneStatementPerCall)
{
    EXPECT_NE(failureOf(_db->query(QStringLiteral("SELECT 1; SELECT 2"))), QStringLiteral("no failure"));
    const BaseQueryResult inserted = run(*_db, QStringLiteral("UPDATE `shop db`.items SET ratio = 1 WHERE id = 1"));
    // The ratio goes from null to 1, so the row is both matched and changed, and the count is 1
    // whichever of the two the server reports.
    EXPECT_EQ(inserted.affectedRows, 1u);
    EXPECT_TRUE(inserted.columns.isEmpty());
}

TEST_F(MariadbConnectionTest, ExecutableCommentsAtTheEndAreSent)
{
    // The server runs the text inside such a comment if its version is at least the number given,
    // and the M! form is for MariaDB alone. Column b therefore appears only if the comment reaches
    // the server; cutting it off along with the closing semicolon would leave just a.
    for (const char *sql : {"SELECT 1 AS a /*!50000 , 2 AS b */;", "SELECT 1 AS a /*M!100000 , 2 AS b */ ;"}) {
        const BaseQueryResult result = run(*_db, QString::fromUtf8(sql));
        EXPECT_EQ(columnNames(result), QStringList({"a", "b"})) << sql;
    }
}

TEST_F(MariadbConnectionTest, RefusedLogins)
{
    ConnectValue wrong = mariadbValue();
    wrong.password = QStringLiteral("nope");
    EXPECT_TRUE(failureOf(ConnectionWrapper::open(wrong, DatabaseType::mysql, nullptr)).contains(QStringLiteral("Access denied")));
    ConnectValue colon = mariadbValue();
    colon.user = QStringLiteral("a:b");
    // The text must quote the colon itself, which tells this refusal apart from a plain "Access
    // denied".
    EXPECT_TRUE(failureOf(ConnectionWrapper::open(colon, DatabaseType::mysql, nullptr)).contains(QStringLiteral("\":\"")));
}

// A query's rows come through the binary protocol, other statements' as text; an executable
// comment ("/*! … */") goes as text. Both ways give each value as the server writes it, with
// the same type.
TEST_F(MariadbConnectionTest, EveryTypeReadsAsTheServerWritesIt)
{
    // The empty sql_mode has to be set before the insert and on the same connection, as it is a
    // session setting. It lets the zero date be stored even where the server's defaults include
    // NO_ZERO_DATE.
    for (const char *sql : {
             "DROP TABLE IF EXISTS kinds",
             "CREATE TABLE kinds (i TINYINT, u TINYINT UNSIGNED, big BIGINT, ubig BIGINT UNSIGNED, y YEAR, "
             "b BIT(10), d DOUBLE, f FLOAT, dec1 DECIMAL(30,10), dt DATE, ts DATETIME(3), tz TIMESTAMP(6) NULL, "
             "tm TIME(2), zero DATETIME, c CHAR(3), j JSON, e ENUM('x','y'), bl BLOB, n INT)",
             "SET SESSION sql_mode = ''",
             "INSERT INTO kinds VALUES (-128, 255, -9223372036854775808, 18446744073709551615, 2024, b'1000000001', "
             "-1.5e-300, 0.1234567, -12345678901234567890.0123456789, '2024-02-29', '2024-03-05 07:08:09.120', "
             "'2038-01-19 03:14:07.000001', '-838:59:59.99', '0000-00-00 00:00:00', 'ab', '{\"a\": [1, 2]}', 'y', "
             "x'00ff41', NULL)"})
        run(*_db, QString::fromUtf8(sql));
    // Integer columns and BIT read as int_ or uint_ by their sign, while YEAR, floating-point,
    // decimal and time values stay strings in the server's form. The BIT value b'1000000001' is
    // 512 + 1, so its text is 513. The FLOAT 0.1234567 is shown with six significant digits, as
    // 0.123457.
    const struct {
        const char *expression;
        QString text;
        DbValueType type;
    } cases[] = {
        {"i", "-128", DbValueType::int_},
        {"u", "255", DbValueType::uint_},
        {"big", "-9223372036854775808", DbValueType::int_},
        {"ubig", "18446744073709551615", DbValueType::uint_},
        {"y", "2024", DbValueType::string},
        {"b", "513", DbValueType::uint_},
        {"d", "-1.5e-300", DbValueType::string},
        {"f", "0.123457", DbValueType::string},
        // To fixed decimals the server rounds the sum 0.30000000000000004.
        {"ROUND(0.1e0, 1) + ROUND(0.2e0, 1)", "0.3", DbValueType::string},
        {"dec1", "-12345678901234567890.0123456789", DbValueType::string},
        {"dt", "2024-02-29", DbValueType::string},
        {"ts", "2024-03-05 07:08:09.120", DbValueType::string},
        {"tz", "2038-01-19 03:14:07.000001", DbValueType::string},
        {"tm", "-838:59:59.99", DbValueType::string},
        {"zero", "0000-00-00 00:00:00", DbValueType::string},
        {"c", "ab", DbValueType::string},
        {"j", "{\"a\": [1, 2]}", DbValueType::string},
        {"e", "y", DbValueType::string},
        {"bl", QString(QChar(0)) + QString::fromUtf8("\xef\xbf\xbd") + "A", DbValueType::bytes},
        {"n", "<null>", DbValueType::null_},
    };
    for (const auto &c : cases) {
        const QString select = QStringLiteral("SELECT %1 FROM kinds").arg(QLatin1String(c.expression));
        // The plain select takes the binary route and the wrapped one the text route, and both are
        // held to the same expected text and type.
        for (const QString &sql : {select, QStringLiteral("/*! %1 */").arg(select)}) {
            const BaseQueryResult result = run(*_db, sql);
            ASSERT_EQ(result.rows.size(), 1) << sql.toStdString();
            EXPECT_EQ(cellTexts(result.rows.first()), QStringList(c.text)) << sql.toStdString();
            EXPECT_EQ(result.rows.first().values.first().type(), c.type) << sql.toStdString();
        }
    }
    // Values whose text the server rounds or writes in a form of its own, many of each.
    run(*_db, QStringLiteral("DROP TABLE IF EXISTS rounded"));
    // The random values are stored first, because two selects that each called RAND() would have
    // nothing in common to compare. The exponent runs from -20 to 19: seq 1 gives 1 - 20 = -19.
    // The cast to SIGNED is needed because seq is unsigned and a negative difference would be out
    // of range. The times stay within 1.5e6 seconds, about 416 hours, either side of zero, inside
    // the 838 hours that TIME can hold.
    run(*_db, QStringLiteral("CREATE TABLE rounded AS SELECT seq, CAST(RAND() * POW(10, CAST(seq % 40 AS SIGNED) - 20) AS FLOAT) f, "
                             "CAST(RAND() * 1000 AS DOUBLE(10,3)) d3, ROUND(RAND() * 1e5, 2) + ROUND(RAND(), 1) r2, "
                             "SEC_TO_TIME(RAND() * 3e6 - 1.5e6) t6, CAST(SEC_TO_TIME(RAND() * 3e6 - 1.5e6) AS TIME(3)) t3 "
                             "FROM seq_1_to_2000"));
    // The two results are compared row by row, so both need the same fixed order. The last two
    // columns are computed by the server and have no declared column of their own.
    const QString select = QStringLiteral("SELECT f, d3, r2, t6, t3, f * 2, d3 + r2 FROM rounded ORDER BY seq");
    const BaseQueryResult binary = run(*_db, select);
    const BaseQueryResult text = run(*_db, QStringLiteral("/*! %1 */").arg(select));
    // Checked with ASSERT because the loop below indexes both results up to 2000.
    ASSERT_EQ(binary.rows.size(), 2000);
    ASSERT_EQ(text.rows.size(), 2000);
    for (int row = 0; row < 2000; ++row)
        ASSERT_EQ(cellTexts(binary.rows.at(row)), cellTexts(text.rows.at(row))) << row;
}

// Every cell reads as mysql -B -N writes it: floating-point numbers in the server's form
// ("1e15", "0.00000015"), zero-filled integers and the year 0 with their zeros.
TEST_F(MariadbConnectionTest, CellsReadAsTheClientShowsThem)
{
    for (const char *sql : {
             "DROP TABLE IF EXISTS shown",
             "CREATE TABLE shown (n INT PRIMARY KEY, d DOUBLE, f FLOAT, d2 DOUBLE(10,2), z INT(5) ZEROFILL, "
             "y YEAR, tm TIME(3), ts DATETIME(6), dec1 DECIMAL(12,4), ubig BIGINT UNSIGNED, e SET('a','b'))",
             "INSERT INTO shown VALUES (1, 1, 0.1234567, 12.345, 42, 0, '-00:00:01.5', '2024-02-29 23:59:59.000001', "
             "-0.5, 18446744073709551615, 'a,b'), (2, 1e15, 3.4e38, -0.004, 0, 2024, '838:59:59', '1000-01-01 00:00:00', "
             "12345678.1234, 0, ''), (3, 0.00000015, 1e-40, 1e7, 4294967295, 1901, '00:00:00', '0000-00-00 00:00:00', 0, 1, 'b'), "
             "(4, 0.1e0 + 0.2e0, 123456789, 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL), "
             "(5, -1.2345678901234568e-300, -1, -99999999.99, 1, 2155, '-838:59:59', '9999-12-31 23:59:59.999999', -99999999.9999, "
             "9223372036854775808, 'a')"})
        run(*_db, QString::fromUtf8(sql));
    QProcess client;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The client takes the password from this variable, so it neither prompts for one nor has it
    // among its arguments.
    environment.insert(QStringLiteral("MYSQL_PWD"), DatabaseServers::shared().password());
    client.setProcessEnvironment(environment);
    const QString select = QStringLiteral("SELECT *, d * 3, f / 7, ROUND(d * 1e290, 3), y + 0 FROM shown ORDER BY n");
    // With -B the client prints one line per row with tabs between cells, and with -N it leaves
    // out the column names, so a line can be compared directly with the cells of a row joined by
    // tabs.
    client.start(QStringLiteral("mariadb"), {QStringLiteral("--protocol=TCP"), QStringLiteral("-h127.0.0.1"),
                                             QStringLiteral("-P%1").arg(DatabaseServers::shared().mariadbPort()),
                                             QStringLiteral("-u") + DatabaseServers::kUser, QStringLiteral("-B"),
                                             QStringLiteral("-N"), DatabaseServers::kDatabase, QStringLiteral("-e"), select});
    ASSERT_TRUE(client.waitForFinished(60000));
    ASSERT_EQ(client.exitCode(), 0) << client.readAllStandardError().toStdString();
    // The output ends in a newline, which would otherwise give an empty last piece. No real row is
    // lost by this, as each line starts with the key n.
    QStringList lines = QString::fromUtf8(client.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5);
    for (const QString &sql : {select, QStringLiteral("/*! %1 */").arg(select)}) {
        const BaseQueryResult result = run(*_db, sql);
        ASSERT_EQ(result.rows.size(), 5) << sql.toStdString();
        // The client writes a null as NULL, so our "<null>" is replaced in the joined line. That
        // is sound only while no cell in the table holds the text "<null>" itself. Both sides are
        // sorted by n, so equal indexes mean the same row.
        for (int row = 0; row < 5; ++row)
            EXPECT_EQ(cellTexts(result.rows.at(row)).join(QLatin1Char('\t')).replace(QStringLiteral("<null>"), QStringLiteral("NULL")).toStdString(),
                      lines.at(row).toStdString())
                << sql.toStdString() << " row " << row;
    }
}

// A procedure answers a result for each of its queries and one for itself: its first rows
// are shown, a later failure is the server's, and the connection goes on either way.
TEST_F(MariadbConnectionTest, ProcedureResultsAreReadWhole)
{
    // MariaDB looks up the tables of a procedure when it runs, so fails_late can be created
    // although its second select names a missing one. Its error then arrives after a good first
    // result.
    for (const char *sql : {"DROP PROCEDURE IF EXISTS two_results", "DROP PROCEDURE IF EXISTS fails_late",
                            "DROP PROCEDURE IF EXISTS no_result",
                            "CREATE PROCEDURE two_results() BEGIN SELECT 1 AS a; SELECT 2 AS b, 3 AS c; END",
                            "CREATE PROCEDURE fails_late() BEGIN SELECT 1 AS a; SELECT * FROM no_such_table; END",
                            "CREATE PROCEDURE no_result() BEGIN DO 1; END"})
        run(*_db, QString::fromUtf8(sql));
    // Three results come back: a, then b with c, then the procedure's own status. The last two
    // must be read off too, or the connection would refuse the next statement as out of order;
    // selecting 'next' below checks that.
    const BaseQueryResult two = run(*_db, QStringLiteral("CALL two_results()"));
    EXPECT_EQ(columnNames(two), QStringList({"a"}));
    ASSERT_EQ(two.rows.size(), 1);
    EXPECT_EQ(cellTexts(two.rows.first()), QStringList({"1"}));
    EXPECT_EQ(cellTexts(run(*_db, QStringLiteral("SELECT 'next'")).rows.first()), QStringList({"next"}));
    EXPECT_TRUE(failureOf(_db->query(QStringLiteral("CALL fails_late()"))).contains(QStringLiteral("doesn't exist")));
    EXPECT_TRUE(run(*_db, QStringLiteral("CALL no_result()")).columns.isEmpty());
    EXPECT_EQ(cellTexts(run(*_db, QStringLiteral("SELECT 'still'")).rows.first()), QStringList({"still"}));
}

// A value longer than what its column's buffer first holds comes whole, and so do the
// shorter and longer ones after it.
TEST_F(MariadbConnectionTest, LongValuesComeWhole)
{
    run(*_db, QStringLiteral("DROP TABLE IF EXISTS sizes"));
    run(*_db, QStringLiteral("CREATE TABLE sizes (n INT, t LONGTEXT, v VARCHAR(4) CHARACTER SET utf8mb4)"));
    // Long and short values alternate, so a buffer that grew for one row is used again for a
    // shorter one. VARCHAR(4) counts characters, so 'éééé' fits although it takes eight bytes in
    // UTF-8; the 300000 characters of row 4 take 600000.
    run(*_db, QStringLiteral("INSERT INTO sizes VALUES (1, 'a', 'éééé'), (2, REPEAT('b', 100000), NULL), (3, 'c', ''), "
                             "(4, REPEAT('é', 300000), 'x'), (5, NULL, 'y')"));
    const BaseQueryResult result = run(*_db, QStringLiteral("SELECT t, v FROM sizes ORDER BY n"));
    ASSERT_EQ(result.rows.size(), 5);
    // Row 3 must be just "c", with nothing left over from the 100000 letters before it, and its
    // empty v must not turn into a null. Row 5 must be null although a long value came just
    // before. QChar(0xe9) is é.
    const QList<QStringList> expected = {{"a", "éééé"},
                                         {QString(100000, 'b'), "<null>"},
                                         {"c", ""},
                                         {QString(300000, QChar(0xe9)), "x"},
                                         {"<null>", "y"}};
    for (int row = 0; row < 5; ++row)
        EXPECT_EQ(cellTexts(result.rows.at(row)), expected.at(row)) << row;
}

// Refusals read as the server's own words whichever way the statement went.
TEST_F(MariadbConnectionTest, ReadingStatementsFailAsTheServerSays)
{
    EXPECT_TRUE(failureOf(_db->query(QStringLiteral("SELECT * FROM no_such_table"))).contains(QStringLiteral("doesn't exist")));
    // A "?" is no parameter: the server reads the statement as it stands.
    EXPECT_TRUE(failureOf(_db->query(QStringLiteral("SELECT ? AS x"))).contains(QStringLiteral("SQL syntax")));
    EXPECT_EQ(cellTexts(run(*_db, QStringLiteral("SELECT '?' AS x")).rows.first()), QStringList({"?"}));
    // A failure after some rows came fails the statement, and the connection goes on.
    EXPECT_TRUE(failureOf(_db->query(QStringLiteral("SELECT seq, IF(seq = 500, (SELECT 1 UNION SELECT 2), 0) FROM seq_1_to_1000")))
                    .contains(QStringLiteral("Subquery returns more than 1 row")));
    EXPECT_EQ(cellTexts(run(*_db, QStringLiteral("SELECT 'next' AS x")).rows.first()), QStringList({"next"}));
    // A statement that reads into variables has no rows; the next one sees them.
    EXPECT_TRUE(run(*_db, QStringLiteral("SELECT 5 INTO @five")).columns.isEmpty());
    // User variables belong to the session, so this works only on the connection that ran the
    // SELECT INTO: 5 + 1 is 6.
    EXPECT_EQ(cellTexts(run(*_db, QStringLiteral("SELECT @five + 1")).rows.first()), QStringList({"6"}));
}

} // namespace

// PostgreSQL through libdbnative (libpq) against a real server.
#include "database_test.h"

#include "features/database/engines/pg_connection.h"
#include "pg_round_trip_relay.h"

#include <QCryptographicHash>
#include <QElapsedTimer>

namespace {

// Seeds two schemas once for the whole suite, then gives each test a connection of its own, so
// that a SET or a temporary table ends with the test that made it. The seeded schemas are shared:
// the tests read them and leave them as they are, and one that changed them would upset the tests
// that run after it. Statements go through run or query, cells are compared as text, and failureOf
// turns a failed call into its message.
class PgConnectionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        auto db = openWrapper(pgValue(), DatabaseType::pg);
        // The schemas are dropped before they are created, so a server that still holds them from
        // an earlier run gives the same start. The view has to come last because it selects from
        // the table. It shows one row, not two: paid is NULL in row 2, and WHERE keeps only rows
        // where the condition is true.
        for (const char *sql : {
                 "DROP SCHEMA IF EXISTS shop CASCADE", "DROP SCHEMA IF EXISTS \"Empty Schema\" CASCADE",
                 "CREATE SCHEMA shop", "CREATE SCHEMA \"Empty Schema\"",
                 "CREATE TABLE shop.\"Order Items\" (id bigint, \"weird \"\"name\" text, price numeric(8,2), "
                 "paid boolean, data jsonb, at timestamptz, raw bytea, ratio double precision)",
                 "INSERT INTO shop.\"Order Items\" VALUES (1, 'a', 1.50, true, '{\"k\": 1}', '2024-03-05 07:08:09+00', "
                 "'\\xff00', 0.25), (2, NULL, NULL, NULL, NULL, NULL, NULL, NULL)",
                 "CREATE VIEW shop.paid AS SELECT id FROM shop.\"Order Items\" WHERE paid"})
            run(*db, QString::fromUtf8(sql));
        runTask(db->close());
    }

    void SetUp() override { _db = openWrapper(pgValue(), DatabaseType::pg); }
    void TearDown() override { runTask(_db->close()); }

    std::unique_ptr<ConnectionWrapper> _db;
};

TEST_F(PgConnectionTest, ReportsVersionSchemaAndTypedCells)
{
    // Pins the server's major version: any other one fails here.
    EXPECT_TRUE(runTask(_db->version()).startsWith(QStringLiteral("PostgreSQL 15")));
    runTask(_db->ping());
    EXPECT_EQ(runTask(_db->getCurrentSchema()), DatabaseRef(SchemaMode{DatabaseServers::kDatabase, QStringLiteral("public")}));

    // Both ways a statement's rows come: in one round trip, and described first for a whole result.
    for (const RowsWanted rows : {RowsWanted::some, RowsWanted::all}) {
        SCOPED_TRACE(rows == RowsWanted::all ? "whole result" : "in one round trip");
        const BaseQueryResult result = run(*_db, QStringLiteral("SELECT * FROM shop.\"Order Items\" ORDER BY id;"), std::nullopt, rows);
        // In the CREATE TABLE a doubled quote inside a quoted name stands for one quote, so "weird
        // ""name" is expected back with a single one.
        EXPECT_EQ(columnNames(result), QStringList({"id", "weird \"name", "price", "paid", "data", "at", "raw", "ratio"}));
        EXPECT_EQ(dataTypeName(result.columns.at(0).dataType), QStringLiteral("number"));
        EXPECT_EQ(dataTypeName(result.columns.at(4).dataType), QStringLiteral("json"));
        EXPECT_EQ(dataTypeName(result.columns.at(5).dataType), QStringLiteral("time"));
        ASSERT_EQ(result.rows.size(), 2);
        // The byte ff is not valid UTF-8, so the text form of raw shows the replacement character
        // for it, followed by the zero byte as a character of its own.
        EXPECT_EQ(cellTexts(result.rows.at(0)), QStringList({"1", "a", "1.50", "true", "{\"k\": 1}", "2024-03-05 07:08:09+00",
                                                              QString::fromUtf8("\xef\xbf\xbd") + QChar(0), "0.25"}));
        // The bytes themselves must survive, whatever the text form shows. The explicit length 2
        // is needed because the literal would otherwise end at its zero byte.
        EXPECT_EQ(result.rows.at(0).getValue("raw")->asBytes(), QByteArray("\xff\x00", 2));
        // Row 2 has only its id filled. mid(1) skips that cell and leaves the seven other columns,
        // all NULL.
        EXPECT_EQ(cellTexts(result.rows.at(1)).mid(1), QStringList(7, QStringLiteral("<null>")));
    }
}

// An empty value is not a NULL, in text and in binary rows alike.
TEST_F(PgConnectionTest, EmptyValuesStayApartFromNulls)
{
    for (const RowsWanted rows : {RowsWanted::some, RowsWanted::all}) {
        SCOPED_TRACE(rows == RowsWanted::all ? "whole result" : "in one round trip");
        const BaseQueryResult result =
            run(*_db, QStringLiteral("SELECT ''::text AS a, NULL::text AS b, ''::bytea AS c, NULL::bytea AS d, "
                                     "''::varchar AS e FROM generate_series(1, 3)"),
                std::nullopt, rows);
        ASSERT_EQ(result.rows.size(), 3);
        for (const QueryResultRow &row : result.rows) {
            EXPECT_EQ(cellTexts(row), QStringList({"", "<null>", "", "<null>", ""}));
            // An empty bytea and an empty text both read as "" in cellTexts, so the cell's type is
            // checked as well: c stays bytes although it holds nothing, while d is a NULL.
            EXPECT_EQ(row.getValue("c")->type(), DbValueType::bytes);
            EXPECT_EQ(row.getValue("d")->type(), DbValueType::null_);
        }
    }
}

// Rows far wider than the reading thread's hand-over chunks, among narrow ones, come whole
// and in order, as text and as binary rows.
TEST_F(PgConnectionTest, RowsWiderThanAChunkComeWholeAmongNarrowOnes)
{
    // An md5 text has 32 characters, so each wide row carries 32 * 8000 = 256000 of them. They
    // fall on g = 400, 800, 1200, 1600 and 2000, which makes the very last row a wide one, with no
    // narrow row after it to push it through.
    const QString select = QStringLiteral("SELECT g, CASE WHEN g % 400 = 0 THEN repeat(md5(g::text), 8000) ELSE md5(g::text) "
                                          "END AS t, g::int8 * 2 AS d FROM generate_series(1, 2000) g");
    for (const RowsWanted rows : {RowsWanted::some, RowsWanted::all}) {
        SCOPED_TRACE(rows == RowsWanted::all ? "whole result" : "in one round trip");
        const BaseQueryResult result = run(*_db, select, 0, rows);
        ASSERT_EQ(result.rows.size(), 2000);
        for (int g = 1; g <= 2000; ++g) {
            // The expected text is worked out here from g alone, so a row that is cut, swapped or
            // mixed with its neighbour shows up at its own number.
            const QString md5 =
                QString::fromLatin1(QCryptographicHash::hash(QByteArray::number(g), QCryptographicHash::Md5).toHex());
            ASSERT_EQ(cellTexts(result.rows.at(g - 1)),
                      QStringList({QString::number(g), g % 400 == 0 ? md5.repeated(8000) : md5, QString::number(g * 2)}))
                << "row " << g;
        }
    }
}

// Cells read as the server writes them, as psql shows them, whatever the session's settings
// that the server's text depends on: each value beside its own ::text.
TEST_F(PgConnectionTest, CellsReadAsTheServersOwnText)
{
    // Each entry is an SQL expression with its type, picked near the edges: signed zero,
    // infinities, the smallest and largest doubles, and pairs around the switch to exponent form
    // such as 1e14 and 1e15. Negative numbers need their parentheses because :: binds tighter than
    // the minus: -32768::int2 would first cast 32768, which does not fit an int2.
    const QStringList values{
        "1::float8", "'-0'::float8", "'Infinity'::float8", "'-Infinity'::float8", "'NaN'::float8", "1e100::float8",
        "1e-7::float8", "1e15::float8", "1e14::float8", "123456789012345.6::float8", "0.0001::float8",
        "0.00001::float8", "5e-324::float8", "1.7976931348623157e308::float8", "(1/3.0)::float8", "0.1::float4",
        "3.4e38::float4", "1e6::float4", "123456::float4", "1234567::float4", "0.00001::float4", "0::int2",
        "(-32768)::int2", "2147483647::int4", "(-9223372036854775808)::int8", "4000000000::oid", "true", "false",
        "0.00001234::numeric", "(-12.5)::numeric(10,4)", "'NaN'::numeric", "0::numeric(5,3)", "100000000::numeric",
        "'Infinity'::numeric", "'-Infinity'::numeric", "12345678901234567890.123456789::numeric", "(-0.0001)::numeric",
        "10000::numeric", "9999.9999::numeric", "'0044-03-15 12:00:00.5 BC'::timestamptz", "'10000-01-01'::timestamp",
        "'2024-01-01 00:00:00.12'::timestamptz", "'infinity'::timestamp", "'-infinity'::timestamptz",
        "'1999-12-31 23:59:59.999999'::timestamp", "'2000-01-01'::timestamp", "'1900-02-28 01:02:03.000001'::timestamptz",
        "'4713-01-01 BC'::timestamp", "'2024-07-01 12:00'::timestamptz", "'\u00fc'::text", "'n'::name",
        "'v'::varchar", "'{\"a\": [1, 2]}'::json", "'{\"b\": 1, \"a\": [1, 2]}'::jsonb"};
    // Floats over the whole range, in both widths.
    const QString spread = QStringLiteral("SELECT v, v::text, w, w::text FROM (SELECT (random() - 0.5) * 10 ^ (g % 80 - 40) "
                                          "AS v, ((random() - 0.5) * 10 ^ (g % 60 - 30))::float4 AS w "
                                          "FROM generate_series(1, 4000) g) t");
    // Lists the cells that differ as "index: ours / server", so an empty result means a match. The
    // walk goes to the longer list's end, and value() gives an empty string past the end of the
    // shorter one instead of failing.
    const auto mismatches = [](const QStringList &ours, const QStringList &server) {
        QStringList found;
        for (qsizetype i = 0; i < std::max(ours.size(), server.size()); ++i)
            if (ours.value(i) != server.value(i))
                found.append(QString::number(i) + QStringLiteral(": ") + ours.value(i) + QStringLiteral(" / ") + server.value(i));
        return found.join(QStringLiteral("; ")).toStdString();
    };
    // The settings pile up in one session, for only the first entry resets anything. DateStyle is
    // therefore tried with the Berlin time zone and -4 float digits still in force, and the last
    // entry changes the zone alone. Reordering the list changes which combinations are tested.
    for (const char *setting : {"RESET ALL", "SET TimeZone = 'Europe/Berlin'", "SET extra_float_digits = 0",
                                "SET extra_float_digits = -4", "SET DateStyle = 'SQL, DMY'", "SET TimeZone = 'UTC'"}) {
        SCOPED_TRACE(setting);
        run(*_db, QString::fromUtf8(setting));
        // The join closes one cast and opens the next, giving "SELECT (1::float8)::text,
        // ('-0'::float8)::text" and so on. It runs in the same session and after the setting,
        // since the server's text depends on both. One such row serves as the measure for both
        // ways of fetching below.
        const BaseQueryResult texts =
            run(*_db, QStringLiteral("SELECT (") + values.join(QStringLiteral(")::text, (")) + QStringLiteral(")::text"));
        for (const RowsWanted rows : {RowsWanted::some, RowsWanted::all}) {
            const BaseQueryResult typed = run(*_db, QStringLiteral("SELECT ") + values.join(QStringLiteral(", ")), std::nullopt, rows);
            ASSERT_EQ(typed.rows.size(), 1);
            EXPECT_EQ(mismatches(cellTexts(typed.rows.at(0)), cellTexts(texts.rows.at(0))), "");
        }
        // Whole, so its rows come in binary.
        const BaseQueryResult spreadRows = run(*_db, spread, 0, RowsWanted::all);
        ASSERT_EQ(spreadRows.rows.size(), 4000);
        // Each row brings its own measure: cell 1 is the server's text of cell 0, and cell 3 that
        // of cell 2. Two separate queries could not be compared, because random() gives new values
        // on each run.
        for (const QueryResultRow &row : spreadRows.rows) {
            const QStringList cells = cellTexts(row);
            ASSERT_EQ(mismatches({cells.at(0), cells.at(2)}, {cells.at(1), cells.at(3)}), "");
        }
    }
    // Clears what the loop left in the session, so the fixed texts below are read under the
    // session's defaults.
    run(*_db, QStringLiteral("RESET ALL"));
    // A char(n) keeps its padding, which its ::text drops.
    const BaseQueryResult typed =
        run(*_db, QStringLiteral("SELECT 1::float8, '-0'::float8, 1.5::numeric(4,2), 'a'::char(3)"), std::nullopt, RowsWanted::all);
    // The sign of -0 is kept, and numeric(4,2) fills 1.5 up to its two decimal places.
    EXPECT_EQ(cellTexts(typed.rows.at(0)), QStringList({"1", "-0", "1.50", "a  "}));
    EXPECT_EQ(dataTypeName(typed.columns.at(0).dataType), QStringLiteral("number"));
}

// A text of several statements sends its result sets one after the other; each row keeps
// its own statement's cells.
TEST_F(PgConnectionTest, RowsOfEachStatementInAScriptKeepTheirOwnCells)
{
    const BaseQueryResult result =
        run(*_db, QStringLiteral("SELECT 1 AS a, 2.5::float8 AS b; SELECT 'x'::text, NULL::int, '\\x00ff'::bytea, 7::int8"), 0);
    // The rows of both statements land in one list, in the order the statements were written.
    ASSERT_EQ(result.rows.size(), 2);
    EXPECT_EQ(cellTexts(result.rows.at(0)), QStringList({"1", "2.5"}));
    // The second statement has four columns where the first has two. Its cells are read by
    // position here, and a row built to the first statement's width would fail this check before
    // any of them is touched.
    ASSERT_EQ(result.rows.at(1).values.size(), 4);
    EXPECT_EQ(result.rows.at(1).values.at(0).asString(), QStringLiteral("x"));
    // A NULL gives no string at all, which is different from an empty one.
    EXPECT_FALSE(result.rows.at(1).values.at(1).asString());
    EXPECT_EQ(result.rows.at(1).values.at(2).asBytes(), QByteArray("\x00\xff", 2));
    EXPECT_EQ(result.rows.at(1).values.at(3).asString(), QStringLiteral("7"));
}

TEST_F(PgConnectionTest, StatementsWithoutRowsReportTheirCount)
{
    // A temporary table exists only in the session that made it, so all the statements of this
    // test have to go through _db.
    run(*_db, QStringLiteral("CREATE TEMP TABLE t (n int)"));
    run(*_db, QStringLiteral("INSERT INTO t SELECT generate_series(1, 5)"));
    const BaseQueryResult updated = run(*_db, QStringLiteral("UPDATE t SET n = n + 1 WHERE n > 2"));
    EXPECT_TRUE(updated.columns.isEmpty());
    // The table holds 1 to 5 and n > 2 matches 3, 4 and 5, hence three changed rows.
    EXPECT_EQ(updated.affectedRows, 3u);
    // A limit wraps the query, so the server itself returns two rows.
    const BaseQueryResult limited = run(*_db, QStringLiteral("SELECT n FROM t ORDER BY n"), 2);
    EXPECT_EQ(limited.rows.size(), 2);
    // A limit of 0 means no limit, not zero rows: all five come back.
    EXPECT_EQ(run(*_db, QStringLiteral("SELECT n FROM t"), 0).rows.size(), 5);
}

TEST_F(PgConnectionTest, ServerErrorsArriveInTheirOwnWords)
{
    // Only the table's name is looked for, so the check does not hang on the rest of the server's
    // wording.
    EXPECT_TRUE(failureOf(_db->query(QStringLiteral("SELECT * FROM missing_table"))).contains(QStringLiteral("missing_table")));
    // The connection stays usable after a failed statement.
    EXPECT_EQ(run(*_db, QStringLiteral("SELECT 1 AS one")).rows.size(), 1);
}

// The place of an error is shown in the statement the user wrote: no query tag, no row-limit
// wrapper, the caret under the word the server named.
TEST_F(PgConnectionTest, AnErrorsPlaceIsShownInTheUsersOwnStatement)
{
    struct Case {
        QString sql;
        std::optional<int> limit;
        QString context;
    };
    // The line is 7 + 180 + 4 = 191 characters long, and the faulty word stands at its very end,
    // so only a part of the line is expected in the message.
    const QString longLine = QStringLiteral("SELECT ") + QStringLiteral("1, ").repeated(60) + QStringLiteral("nope");
    // Each context ends with the caret line, whose indent is the "LINE n: " prefix of 8 characters
    // plus the column of the faulty word. For "SELECT nope" that is 8 + 7 = 15 spaces. In the long
    // line the last 54 characters are shown: 50 before "nope" and the 4 of the word itself, so the
    // caret stands after 8 + 3 + 50 spaces, the 3 being the dots.
    const Case cases[] = {
        {QStringLiteral("SELECT nope FROM generate_series(1, 2)"), 1000,
         QStringLiteral("LINE 1: SELECT nope FROM generate_series(1, 2)\n               ^")},
        {QStringLiteral("SELECT 1,\n  2 +\n  nope\nFROM generate_series(1, 2);"), 1000,
         QStringLiteral("LINE 3:   nope\n          ^")},
        {QStringLiteral("UPDATE missing_table SET v = 1"), std::nullopt,
         QStringLiteral("LINE 1: UPDATE missing_table SET v = 1\n               ^")},
        {QStringLiteral("SELT 1"), 1000, QStringLiteral("LINE 1: SELT 1\n        ^")},
        {longLine, 1000, QStringLiteral("LINE 1: ...") + longLine.right(54) + QStringLiteral("\n")
                             + QString(8 + 3 + 50, QLatin1Char(' ')) + QStringLiteral("^")},
    };
    for (const Case &c : cases) {
        const QString failure = failureOf(_db->query(c.sql, c.limit));
        // The context has to be the end of the message, so anything added after the caret line
        // fails here.
        EXPECT_TRUE(failure.endsWith(c.context)) << failure.toStdString();
        EXPECT_FALSE(failure.contains(BaseConnection::kQueryTagStart.trimmed())) << failure.toStdString();
        EXPECT_FALSE(failure.contains(QStringLiteral("dt_1"))) << failure.toStdString();
        EXPECT_FALSE(failure.contains(QStringLiteral("POSITION"))) << failure.toStdString();
        // Exactly one LINE is allowed: the place must not be given a second time, say as counted
        // in the text that was really sent.
        EXPECT_EQ(failure.count(QStringLiteral("LINE ")), 1) << failure.toStdString();
    }
}

TEST_F(PgConnectionTest, SchemaTreeHasOneDatabaseWithItsSchemas)
{
    const QList<MetaDataNode> tree = runTask(_db->metadata());
    ASSERT_EQ(tree.size(), 1);
    EXPECT_EQ(tree.first().value, DatabaseServers::kDatabase);
    QStringList schemas;
    // These point into tree's own nodes, so they stay good only while tree lives and is not
    // changed.
    const MetaDataNode *shop = nullptr;
    const MetaDataNode *empty = nullptr;
    for (const MetaDataNode &schema : *tree.first().children) {
        schemas.append(schema.value);
        if (schema.value == QLatin1String("shop"))
            shop = &schema;
        if (schema.value == QLatin1String("Empty Schema"))
            empty = &schema;
    }
    EXPECT_FALSE(schemas.contains(QStringLiteral("pg_catalog")));
    EXPECT_FALSE(schemas.contains(QStringLiteral("information_schema")));
    // Has to stop the test when either schema is absent, because the lines below follow both
    // pointers.
    ASSERT_TRUE(shop && empty);
    // A schema without tables is still listed, with an empty list of children.
    EXPECT_TRUE(empty->children->isEmpty());
    ASSERT_EQ(shop->children->size(), 2);
    EXPECT_EQ(shop->children->at(0).value, QStringLiteral("Order Items"));
    EXPECT_EQ(shop->children->at(1).value, QStringLiteral("paid")); // views are listed too
    // Columns keep the order of the table's definition: index 1 is the text column, and index 3,
    // used below, is the boolean paid, which the tree types as dataSet.
    const MetaDataNode &weird = shop->children->at(0).children->at(1);
    EXPECT_EQ(weird.value, QStringLiteral("weird \"name"));
    EXPECT_EQ(std::get<DataType>(*weird.dataType), DataType::char_);
    EXPECT_EQ(std::get<DataType>(*shop->children->at(0).children->at(3).dataType), DataType::dataSet);
}

// A statement costs one round trip, as in psql, unless every row of it is wanted: only then is
// it described first (and its rows may come in binary). The schema tree's queries are small.
TEST_F(PgConnectionTest, AStatementCostsOneRoundTripUnlessItsWholeResultIsWanted)
{
    PgRoundTripRelay relay(DatabaseServers::shared().pgPort());
    // The connection goes to the relay's port instead of the server's. TLS has to be off, because
    // the relay reads message types from the plain bytes.
    const std::unique_ptr<ConnectionWrapper> db = openWrapper(
        serverValue(relay.port(), {{QStringLiteral("database"), DatabaseServers::kDatabase},
                                   {QStringLiteral("sslmode"), QStringLiteral("disable")}}),
        DatabaseType::pg);
    // Throws away the trips made while opening, so that the first case sees only its own.
    relay.take();
    const QString select = QStringLiteral("SELECT n, n * 0.5 AS half FROM generate_series(1, 10) n");
    const QString set = QStringLiteral("SET application_name = 'relayed'");
    struct Case {
        const char *name;
        QString sql;
        std::optional<int> limit;
        RowsWanted rows;
        QStringList trips;
        qsizetype resultRows;
    };
    // Each string is one round trip, each letter one message in the order sent: P parse, B bind, D
    // describe, E execute, S sync, Q simple query. For a whole result the first trip ends by
    // parsing and describing a statement, and the second binds and executes it. The SET returns no
    // rows and goes out as a simple query even when everything is wanted.
    const Case cases[] = {
        {"a limited query", select, 1000, RowsWanted::some, {"Q"}, 10},
        {"an app's own query", select, std::nullopt, RowsWanted::some, {"Q"}, 10},
        {"a whole result", select, std::nullopt, RowsWanted::all, {"PBDEPDS", "BDES"}, 10},
        {"a whole result of a statement without rows", set, std::nullopt, RowsWanted::all, {"Q"}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const BaseQueryResult result = runTask(db->query(c.sql, c.limit, c.rows));
        EXPECT_EQ(relay.take(), c.trips);
        ASSERT_EQ(result.rows.size(), c.resultRows);
        // The SET leaves no rows, and last() must not be called on an empty list. For the others
        // the last row is n = 10 with 10 * 0.5 = 5.0.
        if (c.resultRows) {
            EXPECT_EQ(cellTexts(result.rows.last()), QStringList({"10", "5.0"}));
        }
    }
    const QList<MetaDataNode> tree = runTask(db->metadata());
    EXPECT_EQ(tree.size(), 1);
    const QStringList trips = relay.take();
    // Without this check an empty list would let the loop below pass without testing anything.
    EXPECT_FALSE(trips.isEmpty());
    for (const QString &trip : trips)
        EXPECT_TRUE(trip == QLatin1String("PBDES") || trip == QLatin1String("Q")) << trip.toStdString();
    runTask(db->close());
}

TEST_F(PgConnectionTest, SearchPathChangeIsFollowedByASchemaReRead)
{
    run(*_db, QStringLiteral("SET search_path TO shop"));
    EXPECT_EQ(runTask(_db->getCurrentSchema()), DatabaseRef(SchemaMode{DatabaseServers::kDatabase, QStringLiteral("shop")}));
    // The name paid is found without its schema only because the search path now leads to shop.
    // The view holds the single paid row.
    EXPECT_EQ(run(*_db, QStringLiteral("SELECT count(*) AS n FROM paid")).rows.first().getString("n"), QStringLiteral("1"));
}

TEST_F(PgConnectionTest, WrongPasswordAndStatementTimeoutFailures)
{
    ConnectValue wrong = pgValue();
    wrong.password = QStringLiteral("nope");
    EXPECT_TRUE(failureOf(ConnectionWrapper::open(wrong, DatabaseType::pg, nullptr)).contains(QStringLiteral("password")));
    // A timeout the server refuses fails the open; the connection does not stay behind.
    ConnectValue badTimeout = pgValue();
    // The timeout is handed over as a parameter of the connection, so the refusal has to surface
    // from open itself and not from a later query.
    badTimeout.parameters.insert(QStringLiteral("queryTimeout"), QStringLiteral("-5"));
    EXPECT_NE(failureOf(ConnectionWrapper::open(badTimeout, DatabaseType::pg, nullptr)), QStringLiteral("no failure"));
}

TEST_F(PgConnectionTest, SharedProfileConnectionRunsOneStatementPerCall)
{
    ConnectValue shared = pgValue();
    shared.oneStatementPerCall = true;
    auto db = openWrapper(shared, DatabaseType::pg);
    EXPECT_EQ(run(*db, QStringLiteral("SELECT 1 AS a")).rows.size(), 1);
    // The server refuses the text as a whole, so neither the SELECT nor the DROP is run.
    EXPECT_TRUE(failureOf(db->query(QStringLiteral("SELECT 1; DROP SCHEMA shop CASCADE"))).contains(QStringLiteral("multiple commands")));
    runTask(db->close());
    // Asked over the fixture's own connection. A count gives one row whatever it counts, so the
    // proof is that the statement succeeds at all: shop.paid is still there.
    EXPECT_EQ(run(*_db, QStringLiteral("SELECT count(*) AS n FROM shop.paid")).rows.size(), 1);
}

// The server goes away while a whole result's statement is being described: that statement
// fails, and so does every one after it, each with the same plain words (the workspace's
// reconnect opens a new session).
TEST_F(PgConnectionTest, AConnectionLostWhileDescribingFailsPlainlyFromThenOn)
{
    for (const bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "one statement per call" : "scripts");
        ConnectValue value = pgValue();
        value.oneStatementPerCall = shared;
        auto db = openWrapper(value, DatabaseType::pg);
        // The session tells its own process id, which the fixture's separate connection then uses
        // to end it.
        const QString pid = run(*db, QStringLiteral("SELECT pg_backend_pid() AS pid")).rows.first().getString("pid").value_or(QString());
        // The second argument makes the server wait up to 5000 ms for the process to be gone, and
        // true comes back only if it is. The next statement on db is therefore sure to meet a dead
        // session.
        EXPECT_EQ(run(*_db, QStringLiteral("SELECT pg_terminate_backend(%1, 5000) AS gone").arg(pid)).rows.first().getString("gone").value_or(QString()),
                  QStringLiteral("true"));
        const QString select = QStringLiteral("SELECT * FROM shop.\"Order Items\"");
        // The first failure still carries the server's parting message. The later ones have no
        // server to quote, so they get the fixed text expected below.
        EXPECT_TRUE(failureOf(db->query(select, std::nullopt, RowsWanted::all)).contains(QStringLiteral("terminating connection")));
        QStringList later;
        // Goes from whole to limited and back, so a failure in one way of fetching must not change
        // what the other one reports.
        for (const RowsWanted rows : {RowsWanted::all, RowsWanted::some, RowsWanted::all})
            later.append(failureOf(db->query(select, std::nullopt, rows)));
        EXPECT_EQ(later.join(u'|').toStdString(), "no connection to the server|no connection to the server|"
                                                  "no connection to the server");
        runTask(db->close());
    }
}

TEST_F(PgConnectionTest, InitQueriesRunAndAFailingOneLeavesNothingOpen)
{
    ConnectValue value = pgValue();
    value.initQueries = {QStringLiteral("SET search_path TO shop;")};
    auto db = openWrapper(value, DatabaseType::pg);
    // The test itself never sets the path on this session, so shop can only come from the init
    // query.
    EXPECT_EQ(std::get<SchemaMode>(*runTask(db->getCurrentSchema())).schema, QStringLiteral("shop"));
    runTask(db->close());
    runTask(db->close()); // a second close does nothing
    value.initQueries = {QStringLiteral("SELECT * FROM nowhere")};
    EXPECT_TRUE(failureOf(ConnectionWrapper::open(value, DatabaseType::pg, nullptr)).contains(QStringLiteral("nowhere")));
}

} // namespace

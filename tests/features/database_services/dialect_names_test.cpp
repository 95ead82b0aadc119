/*
 * Pins the text that DatabaseDialectService builds for each engine: quoted names, literals, page
 * queries, explain statements, transaction commands and catalog queries. Most tests walk a table
 * of cases, create a service for the case's engine and compare the complete string, so a change in
 * spacing or quoting fails too. Where an engine or an input can be refused, textOrFailure turns
 * the exception into text that fits the same comparison.
 */
#include "features/database_services/dialect/database_dialect_service.h"

#include "dialect_failure.h"

#include <gtest/gtest.h>

namespace {

using E = DatabaseEngine;
using Op = DatabaseFilterOperator;

TEST(DialectNames, QuotesAndQualifiesPerEngine)
{
    struct Case {
        E engine;
        DatabaseTableRef ref;
        QString expected;
    };
    // The ref holds table, database and schema, and each engine picks its own parts: MySQL the
    // database, PostgreSQL the schema, SQL Server both, SQLite neither. Oracle takes the schema
    // and falls back to the database only when the schema is unset; an empty schema counts as set
    // and leaves the bare table. A closing quote character inside a name is doubled, so a]b
    // becomes [a]]b].
    const QList<Case> cases = {
        {E::mysql, {"order`s", "shop", std::nullopt}, "`shop`.`order``s`"},
        {E::mysql, {"t", " ", "ignored"}, "`t`"},
        {E::postgresql, {"t\"x", "db", "sales"}, "\"sales\".\"t\"\"x\""},
        {E::oracle, {"EMP", "HR", std::nullopt}, "\"HR\".\"EMP\""},
        {E::oracle, {"EMP", "HR", ""}, "\"EMP\""},
        {E::sqlServer, {"a]b", "db", "dbo"}, "[db].[dbo].[a]]b]"},
        {E::sqlite, {"t", "main", "s"}, "\"t\""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DatabaseDialectService(c.engine).qualifiedName(c.ref), c.expected) << qPrintable(c.expected);
}

TEST(DialectNames, MysqlLiteralsEscapeBackslashAndNulUnlessTheSessionTurnedThemOff)
{
    const QString value = QStringLiteral("a\\' OR 1=1 -- ") + QChar(0);
    // MySQL reads a backslash as an escape. If only the quote were doubled, the backslash would
    // swallow the first quote and the second would end the literal, leaving OR 1=1 as SQL.
    // Doubling the backslash as well keeps the whole value inside.
    EXPECT_EQ(DatabaseDialectService(E::mysql).sqlString(value), QStringLiteral("'a\\\\'' OR 1=1 -- \\0'"));
    // With false the session treats a backslash as an ordinary character, so doubling it would
    // change the value. Only the quote is doubled, as for PostgreSQL.
    EXPECT_EQ(DatabaseDialectService(E::mysql, false).sqlString(QStringLiteral("a\\'")), QStringLiteral("'a\\'''"));
    EXPECT_EQ(DatabaseDialectService(E::postgresql).sqlString(QStringLiteral("a\\'")), QStringLiteral("'a\\'''"));
    EXPECT_EQ(DatabaseDialectService(E::postgresql).sqlValue(std::nullopt), QStringLiteral("NULL"));
    // A missing value becomes NULL through sqlValue but an empty literal through sqlString, so a
    // caller that must keep the two apart needs sqlValue.
    EXPECT_EQ(DatabaseDialectService(E::postgresql).sqlString(std::nullopt), QStringLiteral("''"));
}

TEST(DialectPages, BuildsOnePageQueryPerEngine)
{
    const DatabaseTableRef table{"t", "db", "s"};
    struct Case {
        E engine;
        bool descending;
        // A LIKE value is escaped twice for MySQL: a\b becomes a\\b as a pattern, then a\\\\b as a
        // string literal. In PostgreSQL's literal the backslash is ordinary, so 50%_off needs only
        // the pattern step and becomes 50\%\_off.
        std::optional<DatabaseBrowseFilter> filter;
        int limit;
        int offset;
        std::optional<QString> orderBy;
        QString expected;
    };
    // The limit is kept within 1 to 500 and the offset at 0 or more: 0 and -5 give LIMIT 1 OFFSET
    // 0, and 10000 gives 500. A blank orderBy counts as none. SQL Server still gets ORDER BY
    // (SELECT NULL) then, because its OFFSET clause is not valid without an ORDER BY. An empty
    // filter value is a real value and is compared with ''.
    const QList<Case> cases = {
        {E::sqlServer, false, std::nullopt, 100, 0, std::nullopt,
         "SELECT * FROM [db].[s].[t] ORDER BY (SELECT NULL) OFFSET 0 ROWS FETCH NEXT 100 ROWS ONLY;"},
        {E::oracle, true, std::nullopt, 10, 20, "ID", "SELECT * FROM \"s\".\"t\" ORDER BY \"ID\" DESC OFFSET 20 ROWS FETCH NEXT 10 ROWS ONLY"},
        {E::postgresql, false, std::nullopt, 0, -5, " ", "SELECT * FROM \"s\".\"t\" LIMIT 1 OFFSET 0;"},
        {E::mysql, false, std::nullopt, 10000, 3, "id", "SELECT * FROM `db`.`t` ORDER BY `id` ASC LIMIT 500 OFFSET 3;"},
        {E::postgresql, false, DatabaseBrowseFilter{"name", Op::contains, "50%_off"}, 5, 0, std::nullopt,
         "SELECT * FROM \"s\".\"t\" WHERE \"name\" LIKE '%50\\%\\_off%' ESCAPE '\\' LIMIT 5 OFFSET 0;"},
        {E::mysql, false, DatabaseBrowseFilter{"name", Op::startsWith, "a\\b"}, 5, 0, std::nullopt,
         "SELECT * FROM `db`.`t` WHERE `name` LIKE 'a\\\\\\\\b%' ESCAPE '\\\\' LIMIT 5 OFFSET 0;"},
        {E::sqlite, false, DatabaseBrowseFilter{"n", Op::isNull, std::nullopt}, 5, 0, std::nullopt,
         "SELECT * FROM \"t\" WHERE \"n\" IS NULL LIMIT 5 OFFSET 0;"},
        {E::sqlite, false, DatabaseBrowseFilter{"n", Op::notEquals, ""}, 5, 0, std::nullopt,
         "SELECT * FROM \"t\" WHERE \"n\" <> '' LIMIT 5 OFFSET 0;"},
        {E::mongodb, true, DatabaseBrowseFilter{"age", Op::equals, "42"}, 50, 10, "age",
         "db.getSiblingDB(\"db\").getCollection(\"t\").find({\"age\": 42}).sort({\"age\": -1}).skip(10).limit(50)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DatabaseDialectService(c.engine).browsePageSql(table, c.descending, c.filter, c.limit, c.offset, c.orderBy),
                  c.expected);
}

TEST(DialectPages, RefusesRedisAndIncompleteFilters)
{
    const DatabaseTableRef table{"t"};
    auto page = [&](E engine, DatabaseBrowseFilter filter) {
        return textOrFailure([&] { return DatabaseDialectService(engine).browsePageSql(table, false, filter, 1, 0, {}); });
    };
    // The {} passed as filter is an empty optional, so Redis is refused for the engine alone,
    // before any filter matters.
    EXPECT_EQ(textOrFailure([&] { return DatabaseDialectService(E::redis).browsePageSql(table, false, {}, 1, 0, {}); }),
              "unsupported: Redis databases do not expose relational table pages.");
    // A column of spaces counts as missing. A missing value is refused for comparisons such as
    // lessThan, while isNull and isNotNull work without one.
    EXPECT_EQ(page(E::mysql, {" ", Op::equals, "1"}), "format: Filter column is required.");
    EXPECT_EQ(page(E::mysql, {"c", Op::lessThan, std::nullopt}), "format: Filter value is required.");
    EXPECT_EQ(page(E::mongodb, {"", Op::equals, "1"}), "format: Filter field is required.");
}

TEST(DialectMongoFilters, WritesValuesAsJsonAndPatternsLiterally)
{
    const DatabaseTableRef table{"c"};
    struct Case {
        DatabaseBrowseFilter filter;
        QString expected;
    };
    // A value that parses as a JSON number, boolean or object is written as that type, and other
    // text becomes a string. Text that is itself a quoted JSON string keeps its quotes as
    // characters. Patterns are escaped for the regex first and for JSON second: a.b* becomes
    // a\.b\* and is written with doubled backslashes. Field names get JSON escapes too.
    const QList<Case> cases = {
        {{"n", Op::equals, "42"}, "{\"n\": 42}"},
        {{"n", Op::equals, "abc"}, "{\"n\": \"abc\"}"},
        {{"n", Op::equals, "\"quoted\""}, "{\"n\": \"\\\"quoted\\\"\"}"},
        {{"n", Op::equals, "{\"a\": [1, true]}"}, "{\"n\": {\"a\":[1,true]}}"},
        {{"n", Op::greaterOrEqual, "true"}, "{\"n\": {$gte: true}}"},
        {{"n", Op::contains, "a.b*"}, "{\"n\": {$regex: \"a\\\\.b\\\\*\", $options: \"i\"}}"},
        {{"n", Op::startsWith, "x"}, "{\"n\": {$regex: \"^x\", $options: \"i\"}}"},
        {{"n", Op::isNotNull, std::nullopt}, "{\"n\": {$ne: null}}"},
        {{"line\nbreak\x01", Op::isNull, std::nullopt}, "{\"line\\nbreak\\u0001\": null}"},
    };
    // The ref names no database, so getSiblingDB is left out; only the filter differs between the
    // cases.
    for (const Case &c : cases)
        EXPECT_EQ(DatabaseDialectService(E::mongodb).browsePageSql(table, false, c.filter, 1, 0, {}),
                  "db.getCollection(\"c\").find(" + c.expected + ").skip(0).limit(1)");
}

TEST(DialectExplain, PrefixesOneStatementAndRefusesTheRest)
{
    struct Case {
        E engine;
        QString statement;
        QString expected;
    };
    // Outer spaces are trimmed and a semicolon is added only where the SQL has none. Text after a
    // semicolon is refused, since the EXPLAIN prefix would cover just the first statement and the
    // DELETE behind it would run. For MongoDB the start of the call is not enough: a chained
    // forEach or a $out stage is refused although the query begins with find or aggregate.
    const QList<Case> cases = {
        {E::postgresql, " SELECT 1 ;  ", "EXPLAIN (FORMAT JSON) SELECT 1 ;"},
        {E::postgresql, "SELECT 1;  ", "EXPLAIN (FORMAT JSON) SELECT 1;"},
        {E::mysql, "SELECT 1", "EXPLAIN FORMAT=JSON SELECT 1;"},
        {E::sqlite, "SELECT 1;", "EXPLAIN QUERY PLAN SELECT 1;"},
        {E::mongodb, "db.c.find({a: 1}).sort({a: 1})", "db.c.find({a: 1}).sort({a: 1}).explain(\"executionStats\")"},
        {E::mongodb, "db.getCollection(\"c\").aggregate([])",
         "db.getCollection(\"c\").aggregate([]).explain(\"executionStats\")"},
        {E::postgresql, " ; ", "format: A query is required."},
        {E::postgresql, "SELECT 1; DELETE FROM t", "format: Explain one statement at a time."},
        {E::mysql, "SELECT 1; DROP TABLE t;", "format: Explain one statement at a time."},
        {E::mongodb, "db.c.deleteMany({})", "format: Only find, aggregate and count queries can be explained."},
        {E::mongodb, "db.c.find().forEach(x => db.c.remove(x))",
         "format: Only find, aggregate and count queries can be explained."},
        {E::mongodb, "db.c.aggregate([{$out: \"other\"}])",
         "format: Only find, aggregate and count queries can be explained."},
        {E::oracle, "SELECT 1 FROM dual", "unsupported: Oracle plans require a multi-step session workflow."},
        {E::sqlServer, "SELECT 1", "unsupported: SQL Server plans require a multi-step session workflow."},
        {E::redis, "GET a", "unsupported: Redis does not expose SQL execution plans."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(textOrFailure([&] { return DatabaseDialectService(c.engine).explainSql(c.statement); }), c.expected)
            << qPrintable(c.statement);
}

TEST(DialectTransactions, CommandsPerEngine)
{
    struct Case {
        E engine;
        QString begin, commit, rollback;
    };
    // Redis commands carry no semicolon, as they are not SQL statements.
    const QList<Case> cases = {
        {E::mysql, "START TRANSACTION;", "COMMIT;", "ROLLBACK;"},
        {E::postgresql, "BEGIN;", "COMMIT;", "ROLLBACK;"},
        {E::oracle, "SET TRANSACTION READ WRITE;", "COMMIT;", "ROLLBACK;"},
        {E::sqlServer, "BEGIN TRANSACTION;", "COMMIT;", "ROLLBACK;"},
        {E::sqlite, "BEGIN;", "COMMIT;", "ROLLBACK;"},
        {E::redis, "MULTI", "EXEC", "DISCARD"},
    };
    for (const Case &c : cases) {
        const DatabaseDialectService dialect(c.engine);
        // Comparing the three as one list prints the whole set when one differs.
        EXPECT_EQ(QStringList({dialect.beginTransactionSql(), dialect.commitTransactionSql(), dialect.rollbackTransactionSql()}),
                  QStringList({c.begin, c.commit, c.rollback}));
    }
    // MongoDB throws instead of returning an empty command, so a caller cannot send nothing and
    // believe a transaction is open.
    const DatabaseDialectService mongo(E::mongodb);
    EXPECT_EQ(textOrFailure([&] { return mongo.beginTransactionSql(); }),
              "unsupported: MongoDB transactions require a driver session.");
    EXPECT_EQ(textOrFailure([&] { return mongo.rollbackTransactionSql(); }),
              "unsupported: MongoDB transactions require a driver session.");
}

TEST(DialectInspection, DefaultsSchemaAndListsSectionsInOrder)
{
    const DatabaseTableRef table{"orders"};
    const QList<DatabaseInspectionQuery> pg = DatabaseDialectService(E::postgresql).inspectionQueries(table);
    // ASSERT stops the test here, because the lines below index the list and would read past a
    // shorter one.
    ASSERT_EQ(pg.size(), 3);
    using Section = DatabaseCatalogSection;
    // The order is part of the contract: the checks below pick triggers as [1] and relations as
    // [2] by position.
    EXPECT_EQ(QList<Section>({pg[0].section, pg[1].section, pg[2].section}),
              QList<Section>({Section::indexes, Section::triggers, Section::relations}));
    // The ref has no schema, so PostgreSQL falls back to public and SQL Server to dbo.
    EXPECT_TRUE(pg[0].sql.contains("schemaname = 'public' AND tablename = 'orders'"));
    EXPECT_TRUE(DatabaseDialectService(E::sqlServer).inspectionQueries(table)[0].sql.contains("s.name = 'dbo'"));
    EXPECT_TRUE(DatabaseDialectService(E::oracle).inspectionQueries(table)[0].sql.contains("table_owner = UPPER('')"));
    EXPECT_EQ(DatabaseDialectService(E::mysql).inspectionQueries({"t", "shop", std::nullopt})[1].sql,
              "SHOW TRIGGERS FROM `shop` WHERE `Table` = 't'");
    EXPECT_EQ(DatabaseDialectService(E::sqlite).inspectionQueries(table)[2].sql, "PRAGMA foreign_key_list(\"orders\")");
    // Redis answers with an empty list here, whereas its page query throws.
    EXPECT_TRUE(DatabaseDialectService(E::redis).inspectionQueries(table).isEmpty());
    // MongoDB offers indexes only, so code that reads its list must not expect three entries.
    EXPECT_EQ(DatabaseDialectService(E::mongodb).inspectionQueries({"c", "other", std::nullopt}),
              (QList<DatabaseInspectionQuery>{
                  {Section::indexes, "db.getSiblingDB(\"other\").getCollection(\"c\").getIndexes()"}}));
}

} // namespace

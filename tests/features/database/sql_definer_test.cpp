/*
 * Checks what is worked out about a statement from its text: its class, whether it can take a row
 * limit, whether it switches the schema, what is cut from its end and whether to ask before
 * running it. The matcher tests come first and run patterns over a lexer's tokens. The later ones
 * call parser with a dialect and a statement and compare the answers of the object it returns with
 * a table. The last test covers a helper that reads a statement's first word. The tests build
 * their own objects, so they can run in any order.
 */
#include "features/database/sql/matcher.h"
#include "features/database/sql/dialect_lexers.h"
#include "features/database/sql/sql_definer.h"

#include "core/errors.h"

#include <gtest/gtest.h>

using namespace sql;

namespace {

// Redis and MongoDB are left out because their statements class as other in the cases below, so
// the shared SELECT check would not hold for them.
constexpr DialectType kRelationalDialects[] = {DialectType::mysql, DialectType::oracle, DialectType::pg,
                                               DialectType::mssql, DialectType::sqlite};

// Reads the statement by PostgreSQL's lexical rules whichever pattern is tried, so cases here
// should not rely on another engine's comments or quotes. A malformed pattern surfaces as
// FormatError.
bool matchesPattern(const QString &sql, const QString &pattern)
{
    return Matcher(dialectLexer(DialectType::pg, sql)).match(pattern);
}

struct TypeCase {
    DialectType dialect;
    QString sql;
    SQLType type;
};

// Serves the yes or no questions, changeSchema and isDangerousSQL; expected is the answer.
struct FlagCase {
    DialectType dialect;
    QString sql;
    bool expected;
};

// Labels a failure with the dialect's enum number as well as the statement, since several dialects
// share the same text.
std::string describe(DialectType dialect, const QString &sql)
{
    return std::to_string(static_cast<int>(dialect)) + ": " + sql.toStdString();
}

} // namespace

// A pattern is matched from the start of the statement and need not reach its end: select matches
// SELECT a, and an empty pattern matches anything. Letter case, spaces and comments do not count.
TEST(SqlMatcher, PatternsReadTopLevelWordsOnly)
{
    // {*} skips any number of items, none included, and {1} skips one. A group in parentheses is
    // one item, so in select (a (b) c) where the {1} covers the whole group. A where inside
    // parentheses or in a string literal is not seen; one after the group is. A group left open
    // runs to the end as one item, which is why {1} fits select (a (b) c and {2} does not. A
    // closing parenthesis without an opening one is an ordinary token.
    const std::tuple<QString, QString, bool> cases[] = {
        {QStringLiteral("anything"), QString(), true},
        {QStringLiteral(""), QStringLiteral("  "), true},
        {QStringLiteral("SELECT a"), QStringLiteral("select"), true},
        {QStringLiteral(" /* c */ -- d\nSelect a"), QStringLiteral("select a"), true},
        {QStringLiteral("select"), QStringLiteral("select a"), false},
        {QStringLiteral("show tables"), QStringLiteral("{select|SHOW} {*}"), true},
        {QStringLiteral("(select 1)"), QStringLiteral("select {*}"), false},
        {QStringLiteral("select (a where b) from t"), QStringLiteral("select {*} where"), false},
        {QStringLiteral("select (a where b) where"), QStringLiteral("select {*} where"), true},
        {QStringLiteral("select (a (b) c) where"), QStringLiteral("select {1} where"), true},
        {QStringLiteral("select (a (b) c"), QStringLiteral("select {1} {*}"), true},
        {QStringLiteral("select (a (b) c"), QStringLiteral("select {2}"), false},
        {QStringLiteral("select ) where"), QStringLiteral("select ) where"), true},
        {QStringLiteral("select a"), QStringLiteral("select {*} a {*}"), true},
        {QStringLiteral("select 'where'"), QStringLiteral("select {*} where"), false},
        {QStringLiteral("select a"), QStringLiteral("{*}"), true},
    };
    for (const auto &[sql, pattern, expected] : cases)
        EXPECT_EQ(matchesPattern(sql, pattern), expected) << sql.toStdString() << " ~ " << pattern.toStdString();
}

TEST(SqlMatcher, MalformedPatternsFail)
{
    // {*} needs to know where to stop, so a count or another {*} cannot follow it. It may stand
    // last, where it takes what remains.
    EXPECT_THROW(matchesPattern(QStringLiteral("a"), QStringLiteral("{*} {2}")), FormatError);
    EXPECT_THROW(matchesPattern(QStringLiteral("a"), QStringLiteral("a {*} {*}")), FormatError);
    EXPECT_THROW(matchesPattern(QStringLiteral("a"), QStringLiteral("{x}")), FormatError);
    // EXPECT_THROW would not look at the message, so the exception is caught by hand. ADD_FAILURE
    // reports the case where nothing is thrown, which would otherwise pass in silence.
    try {
        matchesPattern(QStringLiteral("a"), QStringLiteral("{*} {3}"));
        ADD_FAILURE() << "no error";
    } catch (const FormatError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("{*} must be followed by a literal token or {a|b} pattern, got: {3}"));
    }
}

TEST(SqlDefiner, ClassifiesStatementsPerDialect)
{
    // The first word often settles the class, but later text can change it: INTO OUTFILE turns a
    // MySQL SELECT into dml. After WITH the outer statement counts, so a DELETE there is dml and a
    // SELECT from the named query is dql. A statement opening with a parenthesis falls to other.
    // The same word can differ by dialect: GRANT is dcl in MySQL but other in SQLite.
    const TypeCase cases[] = {
        {DialectType::mysql, QStringLiteral("SELECT * FROM t"), SQLType::dql},
        {DialectType::mysql, QStringLiteral("select a from t into outfile 'a.csv'"), SQLType::dml},
        {DialectType::mysql, QStringLiteral("(select 1)"), SQLType::other},
        {DialectType::mysql, QStringLiteral("show tables"), SQLType::dql},
        {DialectType::mysql, QStringLiteral("WITH c AS (SELECT 1) SELECT * FROM c"), SQLType::dql},
        {DialectType::mysql, QStringLiteral("WITH c AS (SELECT 1) DELETE FROM t"), SQLType::dml},
        {DialectType::mysql, QStringLiteral("WITH c AS (SELECT 1) SELECT 2"), SQLType::dml},
        {DialectType::mysql, QStringLiteral("replace into t values (1)"), SQLType::dml},
        {DialectType::mysql, QStringLiteral("optimize table t"), SQLType::ddl},
        {DialectType::mysql, QStringLiteral("grant all on *.* to u"), SQLType::dcl},
        {DialectType::mysql, QStringLiteral("use app"), SQLType::other},
        {DialectType::mysql, QStringLiteral("#x\nDROP TABLE t"), SQLType::ddl},
        {DialectType::pg, QStringLiteral("values (1)"), SQLType::dql},
        {DialectType::pg, QStringLiteral("with x as (select 1) select * from x"), SQLType::dql},
        {DialectType::pg, QStringLiteral("with x as (select 1) delete from t"), SQLType::dml},
        {DialectType::pg, QStringLiteral("copy t from stdin"), SQLType::dml},
        {DialectType::pg, QStringLiteral("refresh materialized view v"), SQLType::ddl},
        {DialectType::pg, QStringLiteral("revoke all on t from u"), SQLType::dcl},
        {DialectType::pg, QStringLiteral("begin"), SQLType::other},
        {DialectType::oracle, QStringLiteral("merge into t using s on (1=1)"), SQLType::dml},
        {DialectType::oracle, QStringLiteral("comment on table t is 'x'"), SQLType::ddl},
        {DialectType::oracle, QStringLiteral("grant select on t to u"), SQLType::dcl},
        {DialectType::mssql, QStringLiteral("with x as (select 1 a) select a from x"), SQLType::dql},
        {DialectType::mssql, QStringLiteral("with x as (select 1 a) delete from t"), SQLType::dml},
        {DialectType::mssql, QStringLiteral("SELECT 1"), SQLType::dql},
        {DialectType::mssql, QStringLiteral("deny select on t to u"), SQLType::dcl},
        {DialectType::mssql, QStringLiteral("truncate table t"), SQLType::ddl},
        {DialectType::mssql, QStringLiteral("exec sp_who"), SQLType::other},
        {DialectType::sqlite, QStringLiteral("pragma table_info(t)"), SQLType::dql},
        {DialectType::sqlite, QStringLiteral("with x as (select 1) select * from x"), SQLType::dql},
        {DialectType::sqlite, QStringLiteral("with x as (select 1) delete from t"), SQLType::dml},
        {DialectType::sqlite, QStringLiteral("vacuum"), SQLType::ddl},
        {DialectType::sqlite, QStringLiteral("grant x"), SQLType::other},
        {DialectType::redis, QStringLiteral("GET a"), SQLType::other},
        {DialectType::mongodb, QStringLiteral("db.c.find({})"), SQLType::other},
    };
    for (const TypeCase &c : cases)
        EXPECT_EQ(parser(c.dialect, c.sql)->sqlType(), c.type) << describe(c.dialect, c.sql);
    // Two spellings under five dialects give ten checks that a leading comment and letter case
    // make no difference to a plain SELECT.
    for (const DialectType dialect : kRelationalDialects) {
        for (const QString &sql : {QStringLiteral("  /* note */ SELECT 1"), QStringLiteral("Select 1")})
            EXPECT_EQ(parser(dialect, sql)->sqlType(), SQLType::dql) << describe(dialect, sql);
    }
}

// Only PostgreSQL keeps a derived table's answer intact: MySQL, MariaDB, SQL Server and
// Oracle refuse repeated column names there, SQL Server also unnamed columns, MariaDB drops
// the ORDER BY and SQLite renames a repeated column. Those send the statement as it is.
TEST(SqlDefiner, WrapsOnlyPostgresQueriesInARowLimit)
{
    // A null last entry means that the statement goes out as typed. In a wrapped one the original
    // text sits unchanged between the parentheses, comment and ORDER BY included; the line break
    // after the leading comment has to survive, or the comment would swallow the query. SELECT
    // INTO is refused although it starts with SELECT, since it creates a table and cannot stand
    // inside a derived table.
    const std::tuple<DialectType, QString, bool, QString> cases[] = {
        {DialectType::pg, QStringLiteral("SELECT * FROM t"), true,
         QStringLiteral("SELECT * FROM (SELECT * FROM t) AS dt_1 LIMIT 100")},
        {DialectType::pg, QStringLiteral(" -- c\nselect a, a from t order by a"), true,
         QStringLiteral("SELECT * FROM ( -- c\nselect a, a from t order by a) AS dt_1 LIMIT 100")},
        {DialectType::pg, QStringLiteral("select * into t2 from t"), false, QString()},
        {DialectType::pg, QStringLiteral("with x as (select 1) select * from x"), false, QString()},
        {DialectType::pg, QStringLiteral("values (1)"), false, QString()},
        {DialectType::pg, QStringLiteral("explain select 1"), false, QString()},
        {DialectType::pg, QStringLiteral("show search_path"), false, QString()},
        {DialectType::pg, QStringLiteral("(select 1)"), false, QString()},
        {DialectType::mysql, QStringLiteral("SELECT * FROM t"), false, QString()},
        {DialectType::mysql, QStringLiteral("select a from t into outfile 'a.csv'"), false, QString()},
        {DialectType::oracle, QStringLiteral("select * from dual"), false, QString()},
        {DialectType::mssql, QStringLiteral("SELECT * FROM t"), false, QString()},
        {DialectType::mssql, QStringLiteral("SELECT count(*) FROM t"), false, QString()},
        {DialectType::sqlite, QStringLiteral("select 1 a, 2 a"), false, QString()},
        {DialectType::redis, QStringLiteral("SELECT 1"), false, QString()},
        {DialectType::mongodb, QStringLiteral("db.c.find({})"), false, QString()},
    };
    for (const auto &[dialect, sql, canLimit, wrapped] : cases) {
        const auto definer = parser(dialect, sql);
        EXPECT_EQ(definer->canLimit(), canLimit) << describe(dialect, sql);
        // What the connection sends: wrapped only when the definer allows it.
        const QString sent = definer->canLimit() ? definer->wrapLimit(sql, 100) : sql;
        EXPECT_EQ(sent.toStdString(), (wrapped.isNull() ? sql : wrapped).toStdString()) << describe(dialect, sql);
        // Outside PostgreSQL wrapLimit returns the statement as it is, even for a caller that did
        // not ask canLimit first. For PostgreSQL the cases do not pin what wrapLimit does with a
        // refused statement, so callers there have to ask.
        if (dialect != DialectType::pg) {
            EXPECT_EQ(definer->wrapLimit(sql, 100).toStdString(), sql.toStdString()) << describe(dialect, sql);
        }
    }
}

TEST(SqlDefiner, KnowsWhatSwitchesTheSchema)
{
    // The engines switch in different ways: USE in MySQL, SQL Server and MongoDB, CURRENT_SCHEMA
    // in Oracle, search_path in PostgreSQL, ATTACH or DETACH in SQLite and SELECT in Redis. The
    // word has to lead the statement, so GET select and db.use.find() do not count. ATTACH needs
    // its AS name. In PostgreSQL and Oracle the setting matters as well, so SET ROLE is not a
    // switch.
    const FlagCase cases[] = {
        {DialectType::mysql, QStringLiteral("use app"), true},
        {DialectType::mysql, QStringLiteral("/* x */ USE `app`;"), true},
        {DialectType::mysql, QStringLiteral("select 'use'"), false},
        {DialectType::mssql, QStringLiteral("USE [app]"), true},
        {DialectType::oracle, QStringLiteral("ALTER SESSION SET CURRENT_SCHEMA = hr"), true},
        {DialectType::oracle, QStringLiteral("alter session set nls_date_format = 'x'"), false},
        {DialectType::pg, QStringLiteral("SET search_path TO app"), true},
        {DialectType::pg, QStringLiteral("set search_path = app"), true},
        {DialectType::pg, QStringLiteral("SET ROLE app"), false},
        {DialectType::pg, QStringLiteral("use app"), false},
        {DialectType::sqlite, QStringLiteral("ATTACH 'b.db' AS b"), true},
        {DialectType::sqlite, QStringLiteral("attach database 'b.db' as b"), true},
        {DialectType::sqlite, QStringLiteral("DETACH b"), true},
        {DialectType::sqlite, QStringLiteral("detach database b"), true},
        {DialectType::sqlite, QStringLiteral("ATTACH 'b.db'"), false},
        {DialectType::redis, QStringLiteral("  select 2"), true},
        {DialectType::redis, QStringLiteral("GET select"), false},
        {DialectType::mongodb, QStringLiteral("use shop"), true},
        {DialectType::mongodb, QStringLiteral("db.use.find()"), false},
    };
    for (const FlagCase &c : cases)
        EXPECT_EQ(parser(c.dialect, c.sql)->changeSchema(), c.expected) << describe(c.dialect, c.sql);
}

TEST(SqlDefiner, TrimsTrailingDelimitersInEveryDialect)
{
    // Delimiters, spaces and ordinary comments at the end are cut in any mix, so a lone semicolon
    // leaves nothing, while a comment before the statement stays. A semicolon inside a string, a
    // bracketed name or a dollar-quoted body is part of that token, which is why the dialect
    // matters: [a;] is one name in SQL Server.
    const std::tuple<DialectType, QString, QString> cases[] = {
        {DialectType::pg, QStringLiteral("select 1;;  -- end"), QStringLiteral("select 1")},
        {DialectType::pg, QStringLiteral(" ; "), QString()},
        {DialectType::mysql, QStringLiteral("/* a */ select 1 ; # end"), QStringLiteral("/* a */ select 1")},
        {DialectType::mysql, QStringLiteral("select ';' ;"), QStringLiteral("select ';'")},
        // The server runs an executable comment's text: it stays.
        {DialectType::mysql, QStringLiteral("/*!40101 SET NAMES utf8mb4 */;"), QStringLiteral("/*!40101 SET NAMES utf8mb4 */")},
        {DialectType::mysql, QStringLiteral("select 1 /*!50000 FOR UPDATE */ ; /* x */"),
         QStringLiteral("select 1 /*!50000 FOR UPDATE */")},
        {DialectType::mysql, QStringLiteral("select 1 /*M!100000 FOR UPDATE */;"), QStringLiteral("select 1 /*M!100000 FOR UPDATE */")},
        {DialectType::mssql, QStringLiteral("select [a;] ;\r\n"), QStringLiteral("select [a;]")},
        {DialectType::pg, QStringLiteral("do $$ x; $$;"), QStringLiteral("do $$ x; $$")},
        {DialectType::redis, QStringLiteral("GET a;"), QStringLiteral("GET a")},
        {DialectType::mongodb, QStringLiteral("db.c.find({});  /* x */"), QStringLiteral("db.c.find({})")},
    };
    for (const auto &[dialect, sql, trimmed] : cases)
        EXPECT_EQ(parser(dialect, sql)->trimDelimiter(sql), trimmed) << describe(dialect, sql);
}

TEST(SqlDefiner, AsksBeforeDestructiveStatements)
{
    // DELETE and UPDATE need a WHERE of their own. One in a subquery does not count, so UPDATE t
    // SET a = (SELECT b FROM c WHERE d = 1) asks first; neither does one inside the WITH part.
    // Redis goes by the first word, and a quoted one does not count. MongoDB looks for names such
    // as drop outside strings, so find({drop: 1}) asks and find({note: 'drop'}) does not. An empty
    // object nested in a filter, as in {a: {}}, does not make the filter empty.
    const FlagCase cases[] = {
        {DialectType::mysql, QStringLiteral("DELETE FROM t"), true},
        {DialectType::mysql, QStringLiteral("DELETE FROM t WHERE id = 1"), false},
        {DialectType::pg, QStringLiteral("UPDATE t SET a = (SELECT b FROM c WHERE d = 1)"), true},
        {DialectType::oracle, QStringLiteral("DROP"), true},
        {DialectType::mssql, QStringLiteral("truncate table t"), true},
        {DialectType::pg, QStringLiteral("select * from t"), false},
        {DialectType::pg, QStringLiteral("insert into t select * from s"), false},
        {DialectType::pg, QStringLiteral("-- why\nupdate t set a = 1"), true},
        {DialectType::mysql, QStringLiteral("#why\ndelete from t"), true},
        {DialectType::mysql, QStringLiteral("--\ndelete from t"), true},
        // A data change after WITH counts the same as one without it.
        {DialectType::pg, QStringLiteral("WITH x AS (SELECT 1) DELETE FROM t"), true},
        {DialectType::mysql, QStringLiteral("with x as (select 1) update t set a = 1"), true},
        {DialectType::mssql, QStringLiteral("WITH x AS (SELECT 1 a) DELETE FROM t WHERE id IN (SELECT a FROM x)"), false},
        {DialectType::pg, QStringLiteral("with x as (delete from t where a = 1) select 1"), false},
        {DialectType::pg, QStringLiteral("with x as (select 1 where true) delete from t"), true},
        {DialectType::sqlite, QStringLiteral("vacuum"), true},
        {DialectType::mysql, QStringLiteral("vacuum"), false},
        {DialectType::sqlite, QStringLiteral("delete from t where rowid = 1"), false},
        {DialectType::redis, QStringLiteral("flushall"), true},
        {DialectType::redis, QStringLiteral("KEYS *"), true},
        {DialectType::redis, QStringLiteral("  hkeys h"), true},
        {DialectType::redis, QStringLiteral("-- note\nFLUSHDB"), true},
        {DialectType::redis, QStringLiteral("GET a"), false},
        {DialectType::redis, QStringLiteral("'FLUSHALL'"), false},
        {DialectType::redis, QStringLiteral(""), false},
        {DialectType::mongodb, QStringLiteral("db.users.drop()"), true},
        {DialectType::mongodb, QStringLiteral("db.dropDatabase()"), true},
        {DialectType::mongodb, QStringLiteral("db.c.remove({})"), true},
        {DialectType::mongodb, QStringLiteral("db.c.find({note: 'drop'})"), false},
        {DialectType::mongodb, QStringLiteral("db.c.find({drop: 1})"), true},
        // deleteMany and updateMany with an empty filter reach every document.
        {DialectType::mongodb, QStringLiteral("db.c.deleteMany({})"), true},
        {DialectType::mongodb, QStringLiteral("db.c.deleteMany( { } )"), true},
        {DialectType::mongodb, QStringLiteral("db.c.deleteMany()"), true},
        {DialectType::mongodb, QStringLiteral("db.c.updateMany({}, {$set: {a: 1}})"), true},
        {DialectType::mongodb, QStringLiteral("db.c.deleteMany({a: 1})"), false},
        {DialectType::mongodb, QStringLiteral("db.c.updateMany({a: {}}, {$set: {a: 1}})"), false},
        {DialectType::mongodb, QStringLiteral("db.c.deleteOne({})"), false},
    };
    for (const FlagCase &c : cases)
        EXPECT_EQ(parser(c.dialect, c.sql)->isDangerousSQL(), c.expected) << describe(c.dialect, c.sql);
}

// MySQL and MariaDB run the text of "/*!" and "/*M!" comments (unless a version number in one
// is above the server's own); other engines and other comments run nothing.
TEST(SqlDefiner, AsksBeforeWhatAnExecutableCommentRuns)
{
    // In effect a MySQL statement is read twice, with the text of its executable comments put in
    // and with it left out, and either reading can raise the question. With the WHERE in a version
    // 99999 comment, the second reading is a bare DELETE, so it asks. With DELETE FROM t in the
    // comment and WHERE id = 1 after it, the first reading has its WHERE and the second has no
    // DELETE, so it does not. The marker must follow the comment's opening at once; a space before
    // the exclamation mark makes it an ordinary comment.
    const FlagCase cases[] = {
        {DialectType::mysql, QStringLiteral("/* DROP TABLE t */ SELECT 1"), false},
        {DialectType::mysql, QStringLiteral("-- DROP TABLE t\nSELECT 1"), false},
        {DialectType::mysql, QStringLiteral("# TRUNCATE t\nSELECT 1"), false},
        {DialectType::mysql, QStringLiteral("/*M DROP TABLE t */ SELECT 1"), false},
        {DialectType::mysql, QStringLiteral("/* ! DROP TABLE t */"), false},
        {DialectType::mysql, QStringLiteral("SELECT '/*! DROP TABLE t */'"), false},
        {DialectType::mysql, QStringLiteral("/*! DROP TABLE t */"), true},
        {DialectType::mysql, QStringLiteral("/*!50000 DROP TABLE t */"), true},
        {DialectType::mysql, QStringLiteral("/*!50000DROP TABLE t*/"), true},
        {DialectType::mysql, QStringLiteral("/*M!100100 DROP TABLE t */"), true},
        {DialectType::mysql, QStringLiteral("/*!40000 TRUNCATE TABLE t */;"), true},
        {DialectType::mysql, QStringLiteral("/* cleanup */ /*M!100100 DELETE FROM t */"), true},
        {DialectType::mysql, QStringLiteral("/*!50000 DELETE */ FROM t"), true},
        {DialectType::mysql, QStringLiteral("UPDATE /*!50000 LOW_PRIORITY */ t SET a = 1"), true},
        {DialectType::mysql, QStringLiteral("DELETE FROM t WHERE id = 1 /*! LIMIT 1 */"), false},
        {DialectType::mysql, QStringLiteral("/*!50000 DELETE FROM t */ WHERE id = 1"), false},
        {DialectType::mysql, QStringLiteral("/*!40101 SET NAMES utf8mb4 */"), false},
        // A server older than the comment's version runs the DELETE without its WHERE.
        {DialectType::mysql, QStringLiteral("DELETE FROM t /*!99999 WHERE id = 1 */"), true},
        // No server reaches the highest version.
        {DialectType::mysql, QStringLiteral("/*M!999999 DROP TABLE t */ SELECT 1"), false},
        {DialectType::mysql, QStringLiteral("/*!50000 DROP TABLE t"), false},
        {DialectType::pg, QStringLiteral("/*!50000 DROP TABLE t */"), false},
        {DialectType::pg, QStringLiteral("/*M!100100 DELETE FROM t */ SELECT 1"), false},
        {DialectType::sqlite, QStringLiteral("/*!50000 DROP TABLE t */"), false},
        {DialectType::sqlite, QStringLiteral("/*! DELETE */ SELECT 1"), false},
    };
    for (const FlagCase &c : cases)
        EXPECT_EQ(parser(c.dialect, c.sql)->isDangerousSQL(), c.expected) << describe(c.dialect, c.sql);
}

TEST(SqlDefiner, FirstCommandWordIsAWordOrNothing)
{
    // Spaces and comments ahead of the word are passed over, and the word comes back in upper
    // case. When the first token is a quoted text, a number or a symbol, the result is empty; the
    // search does not go on to a later word, so 1 a does not give A.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("  get a"), QStringLiteral("GET")},
        {QStringLiteral("/* x */ myCommand"), QStringLiteral("MYCOMMAND")},
        {QStringLiteral("'GET' a"), QString()},
        {QStringLiteral("1 a"), QString()},
        {QStringLiteral("*"), QString()},
        {QStringLiteral("   "), QString()},
    };
    // QString() equals an empty string, so this holds whether the result is null or empty.
    for (const auto &[sql, word] : cases)
        EXPECT_EQ(firstCommandUpper(sql), word) << sql.toStdString();
}

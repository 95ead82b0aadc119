/*
 * Judges a statement for each dialect: what kind it is, whether it switches the schema and whether
 * it counts as dangerous. The SQL dialects answer with patterns, tried from top to bottom; the
 * first that fits decides, and a statement that fits none is SQLType::other. Redis looks at the
 * first command instead, and MongoDB's danger test walks the tokens itself. A {*} at the end of a
 * pattern also accepts nothing, so a statement of one word can fit.
 */
#include "features/database/sql/dialect_definers.h"

#include "features/database/sql/dialect_lexers.h"

#include <QSet>

namespace sql {

namespace {

// The first word of a pattern must be the statement's first token, so "DROP TABLE t" fits and
// "ALTER TABLE t DROP COLUMN c" does not.
const QString kRelationalDrop = QStringLiteral("{truncate|drop} {*}");

} // namespace

SQLType MysqlSQLDefiner::sqlType() const
{
    // SELECT ... INTO writes its result to a file or to variables, so it is dml although it begins
    // like a query: "select a into @x from t" fits the inner pattern, "select a from t" does not.
    if (matches(QStringLiteral("{select|show|desc|describe|explain} {*}")))
        return matches(QStringLiteral("select {*} into")) ? SQLType::dml : SQLType::dql;
    // The matcher takes a parenthesised group as one entry without its contents, so the SELECT
    // inside a common table expression is not seen. "with c as (select 1) delete from t" therefore
    // has no SELECT to find and is dml.
    if (matches(QStringLiteral("with {*}")))
        return matches(QStringLiteral("with {*} select {*} from {*}")) ? SQLType::dql : SQLType::dml;
    if (matches(QStringLiteral("{insert|update|delete|replace|load|call|do} {*}")))
        return SQLType::dml;
    if (matches(QStringLiteral("{create|alter|drop|truncate|rename|analyze|optimize|repair} {*}")))
        return SQLType::ddl;
    if (matches(QStringLiteral("{grant|revoke} {*}")))
        return SQLType::dcl;
    return SQLType::other;
}

bool MysqlSQLDefiner::changeSchema() const
{
    return matches(QStringLiteral("use {*}"));
}

bool MysqlSQLDefiner::isDangerousSQL() const
{
    if (dropsOrChangesAllRows(kRelationalDrop))
        return true;
    const std::optional<QString> run = withExecutableCommentsRun(sql());
    // Asks dropsOrChangesAllRows and not isDangerousSQL, so the second text is not expanded once
    // more.
    return run && MysqlSQLDefiner(*run).dropsOrChangesAllRows(kRelationalDrop);
}

SQLType PgSQLDefiner::sqlType() const
{
    if (matches(QStringLiteral("{select|show|explain|values} {*}")))
        return SQLType::dql;
    if (matches(QStringLiteral("with {*}")))
        return matches(QStringLiteral("with {*} select {*}")) ? SQLType::dql : SQLType::dml;
    if (matches(QStringLiteral("{insert|update|delete|merge|copy|call} {*}")))
        return SQLType::dml;
    if (matches(QStringLiteral("{create|alter|drop|truncate|rename|comment|reindex|refresh} {*}")))
        return SQLType::ddl;
    if (matches(QStringLiteral("{grant|revoke} {*}")))
        return SQLType::dcl;
    return SQLType::other;
}

// SELECT ... INTO creates a table, which PostgreSQL refuses inside a derived table.
bool PgSQLDefiner::canLimit() const
{
    // The dql type also takes in show, explain, values and with, so the second test narrows it to
    // statements that begin with SELECT.
    return sqlType() == SQLType::dql && matches(QStringLiteral("select {*}")) &&
           !matches(QStringLiteral("select {*} into"));
}

// The pattern is tested on the definer's own statement, not on the argument, so both should be the
// same text. INTO is not tested again here; canLimit has to be asked first. With "select id from
// t" and 100 the result is "SELECT * FROM (select id from t) AS dt_1 LIMIT 100".
QString PgSQLDefiner::wrapLimit(const QString &sql, int limit) const
{
    if (!matches(QStringLiteral("select {*}")))
        return sql;
    return QStringLiteral("SELECT * FROM (") + sql + QStringLiteral(") AS dt_1 LIMIT ") + QString::number(limit);
}

bool PgSQLDefiner::changeSchema() const
{
    // What follows the name is left open, so both "set search_path to a" and "set search_path = a"
    // fit.
    return matches(QStringLiteral("set search_path {*}"));
}

bool PgSQLDefiner::isDangerousSQL() const
{
    return dropsOrChangesAllRows(kRelationalDrop);
}

SQLType OracleSQLDefiner::sqlType() const
{
    if (matches(QStringLiteral("{select|with|explain|desc|describe} {*}")))
        return SQLType::dql;
    if (matches(QStringLiteral("{insert|update|delete|merge|call} {*}")))
        return SQLType::dml;
    if (matches(QStringLiteral("{create|alter|drop|truncate|rename|comment} {*}")))
        return SQLType::ddl;
    if (matches(QStringLiteral("{grant|revoke} {*}")))
        return SQLType::dcl;
    return SQLType::other;
}

bool OracleSQLDefiner::changeSchema() const
{
    return matches(QStringLiteral("alter session set current_schema {*}"));
}

bool OracleSQLDefiner::isDangerousSQL() const
{
    return dropsOrChangesAllRows(kRelationalDrop);
}

SQLType MssqlSQLDefiner::sqlType() const
{
    if (matches(QStringLiteral("{select|with} {*}"))) {
        // A leading SELECT is enough by itself, while a leading WITH needs a SELECT after its
        // parenthesised parts.
        const bool query = matches(QStringLiteral("with {*} select {*}")) || matches(QStringLiteral("select {*}"));
        return query ? SQLType::dql : SQLType::dml;
    }
    if (matches(QStringLiteral("{insert|update|delete|merge} {*}")))
        return SQLType::dml;
    if (matches(QStringLiteral("{create|alter|drop|truncate} {*}")))
        return SQLType::ddl;
    if (matches(QStringLiteral("{grant|revoke|deny} {*}")))
        return SQLType::dcl;
    return SQLType::other;
}

bool MssqlSQLDefiner::changeSchema() const
{
    return matches(QStringLiteral("use {*}"));
}

bool MssqlSQLDefiner::isDangerousSQL() const
{
    return dropsOrChangesAllRows(kRelationalDrop);
}

SQLType SqliteSQLDefiner::sqlType() const
{
    if (matches(QStringLiteral("{select|pragma|explain|with} {*}"))) {
        if (matches(QStringLiteral("with {*} select {*}")))
            return SQLType::dql;
        return matches(QStringLiteral("with {*}")) ? SQLType::dml : SQLType::dql;
    }
    if (matches(QStringLiteral("{insert|update|delete|replace} {*}")))
        return SQLType::dml;
    if (matches(QStringLiteral("{create|alter|drop|reindex|vacuum|attach|detach|truncate|rename} {*}")))
        return SQLType::ddl;
    return SQLType::other;
}

bool SqliteSQLDefiner::changeSchema() const
{
    // Both change the set of schemas the connection sees; ATTACH fits only with its AS.
    return matches(QStringLiteral("attach {*} as {*}")) || matches(QStringLiteral("detach {*}"));
}

bool SqliteSQLDefiner::isDangerousSQL() const
{
    return dropsOrChangesAllRows(QStringLiteral("{drop|truncate|vacuum} {*}"));
}

bool RedisSQLDefiner::changeSchema() const
{
    return firstCommandUpper(sql()) == QStringLiteral("SELECT");
}

bool RedisSQLDefiner::isDangerousSQL() const
{
    // Compared with the whole upper-case command, so HKEYS needs an entry beside KEYS. KEYS, HKEYS
    // and SMEMBERS delete nothing, but they return everything at once, which can hold up the
    // server on large data.
    static const QSet<QString> dangerous = {
        QStringLiteral("FLUSHALL"), QStringLiteral("FLUSHDB"),   QStringLiteral("SHUTDOWN"),
        QStringLiteral("DEBUG"),    QStringLiteral("MODULE"),    QStringLiteral("REPLICAOF"),
        QStringLiteral("SLAVEOF"),  QStringLiteral("KEYS"),      QStringLiteral("HKEYS"),
        QStringLiteral("SMEMBERS"),
    };
    return dangerous.contains(firstCommandUpper(sql()));
}

bool MongoSQLDefiner::changeSchema() const
{
    return matches(QStringLiteral("use {*}"));
}

// Dropping, removing, and deleteMany or updateMany with an empty filter, which reach every
// document of the collection.
bool MongoSQLDefiner::isDangerousSQL() const
{
    Lexer lexer = dialectLexer(DialectType::mongodb, sql());
    QStringList words;
    // With whitespace and comments left out, "{ }" and "{}" give the same two words, so the tests
    // below can look at fixed distances.
    for (const Token &token : lexer.tokens()) {
        if (token.type != TokenType::whitespace && token.type != TokenType::comment)
            words << token.value.toLower();
    }
    // Past the end it gives a null string, which equals none of the words compared, so looking
    // ahead needs no length checks.
    const auto at = [&words](qsizetype i) { return i < words.size() ? words.at(i) : QString(); };
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString &word = words.at(i);
        // These count wherever they stand, whatever follows them. A quoted "drop" keeps its quotes
        // in the token's text and does not match.
        if (word == u"dropdatabase" || word == u"drop" || word == u"remove")
            return true;
        if ((word == u"deletemany" || word == u"updatemany") && at(i + 1) == u"(") {
            const bool noFilter = at(i + 2) == u")";
            // For the words deletemany ( { } ) the brackets are at i + 2 and i + 3 and the ")" at
            // i + 4. A filter such as {a: 1} has "a" at i + 3 and fails; the "," is for
            // updateMany, whose update follows the filter.
            const bool emptyFilter = at(i + 2) == u"{" && at(i + 3) == u"}" && (at(i + 4) == u"," || at(i + 4) == u")");
            if (noFilter || emptyFilter)
                return true;
        }
    }
    return false;
}

} // namespace sql

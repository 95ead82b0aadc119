/*
 * Classifies statements by matching token patterns against them, and picks the class that does so
 * for each dialect. Every question builds a new lexer over the stored text, so answers do not
 * depend on the order of calls. The free functions below work on tokens too: one unfolds MySQL's
 * executable comments, the other reads a command's first word.
 */
#include "features/database/sql/sql_definer.h"

#include "features/database/sql/dialect_definers.h"
#include "features/database/sql/dialect_lexers.h"
#include "features/database/sql/matcher.h"

namespace sql {

SQLDefiner::SQLDefiner(DialectType dialect, QString sql)
    : _dialect(dialect),
      _sql(std::move(sql))
{
}

QString SQLDefiner::wrapLimit(const QString &sql, int) const
{
    return sql;
}

QString SQLDefiner::trimDelimiter(const QString &sql) const
{
    Lexer lexer = dialectLexer(_dialect, sql);
    // An executable comment is not blank, so trimming stops at it: it is text that MySQL runs.
    return lexer.trimEndWhere([](const Token &token) {
        return isBlank(token.type, token.value) || (token.type == TokenType::punctuation && token.value == QStringLiteral(";"));
    });
}

bool SQLDefiner::matches(const QString &pattern) const
{
    // Matching uses up the lexer, so each pattern needs a fresh one.
    return Matcher(dialectLexer(_dialect, _sql)).match(pattern);
}

bool SQLDefiner::dropsOrChangesAllRows(const QString &dropPattern) const
{
    if (matches(dropPattern))
        return true;
    // "delete from t" has no WHERE and gives true; "delete from t where id = 1" gives false. A
    // WHERE inside parentheses is not seen, so "update t set a = (select b from u where c = 1)"
    // still gives true.
    if (matches(QStringLiteral("{delete|update} {*}")))
        return !matches(QStringLiteral("{delete|update} {*} where {*}"));
    // The bodies of the WITH queries stand in parentheses and count as one entry each, so the
    // DELETE or UPDATE found here is the one outside them.
    if (matches(QStringLiteral("with {*} {delete|update} {*}")))
        return !matches(QStringLiteral("with {*} {delete|update} {*} where {*}"));
    return false;
}

std::unique_ptr<SQLDefiner> parser(DialectType dialect, QString sql)
{
    switch (dialect) {
    case DialectType::mysql:
        return std::make_unique<MysqlSQLDefiner>(std::move(sql));
    case DialectType::oracle:
        return std::make_unique<OracleSQLDefiner>(std::move(sql));
    case DialectType::pg:
        return std::make_unique<PgSQLDefiner>(std::move(sql));
    case DialectType::mssql:
        return std::make_unique<MssqlSQLDefiner>(std::move(sql));
    case DialectType::sqlite:
        return std::make_unique<SqliteSQLDefiner>(std::move(sql));
    case DialectType::redis:
        return std::make_unique<RedisSQLDefiner>(std::move(sql));
    case DialectType::mongodb:
        // Leaves the switch for the return below it, which also gives any value outside the enum a
        // definer.
        break;
    }
    return std::make_unique<MongoSQLDefiner>(std::move(sql));
}

std::optional<QString> withExecutableCommentsRun(const QString &sql)
{
    // A cheap test that spares most texts the lexing. It may hit a mark inside a quoted value,
    // which is why opened decides in the end.
    if (!sql.contains(u"/*!") && !sql.contains(u"/*M!"))
        return std::nullopt;
    QString run;
    bool opened = false;
    for (const Token &token : dialectLexer(DialectType::mysql, sql).tokens()) {
        if (token.type == TokenType::comment && executableCommentMark(token.value) > 0) {
            run += u' ';
            run += executableCommentText(token.value);
            run += u' ';
            opened = true;
        } else {
            run += token.value;
        }
    }
    // The marks were only inside other tokens, or in a comment with the version that no server
    // runs.
    if (!opened)
        return std::nullopt;
    return run;
}

QString firstCommandUpper(const QString &sql)
{
    Lexer lexer = createLexer(sql);
    const std::optional<Token> first = lexer.scanWhere([](const Token &token) {
        return token.type != TokenType::whitespace && token.type != TokenType::comment;
    });
    if (!first || (first->type != TokenType::keyword && first->type != TokenType::ident))
        return {};
    return first->value.toUpper();
}

} // namespace sql

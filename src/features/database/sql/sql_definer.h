#pragma once

#include "features/database/sql/dialect_type.h"

#include <QString>

#include <memory>
#include <optional>

namespace sql {

enum class SQLType {
    dql,   // a query
    dml,   // a data change
    ddl,   // a schema change
    dcl,   // access control
    other,
};

// Judges one statement for one dialect. Every answer is computed afresh from the text, with
// the dialect's lexer: case-insensitive, blind to whitespace, comments and anything inside
// parentheses. No text makes it fail.
class SQLDefiner {
public:
    SQLDefiner(DialectType dialect, QString sql);
    virtual ~SQLDefiner() = default;

    const QString &sql() const { return _sql; }

    virtual SQLType sqlType() const { return SQLType::other; }
    // True when the statement may be wrapped in a derived table with a row limit. False on
    // engines where that wrapper changes a valid query's answer or refuses it (repeated or
    // unnamed columns, a lost ORDER BY): there the statement goes unwrapped and the native
    // library stops reading at the limit.
    virtual bool canLimit() const { return false; }
    // The text wrapped in the dialect's row-limit template; unchanged where the dialect has
    // none or the own statement does not begin with SELECT.
    virtual QString wrapLimit(const QString &sql, int limit) const;
    // True when running the statement switches the current schema or database.
    virtual bool changeSchema() const { return false; }
    // The text without its trailing whitespace, comments and ";" tokens.
    QString trimDelimiter(const QString &sql) const;
    // True when a SELECT sends its rows somewhere with a top-level INTO: a new table, a file
    // or variables.
    bool selectsInto() const { return matches(QStringLiteral("select {*} into")); }
    // True when the user must confirm the statement before it runs.
    virtual bool isDangerousSQL() const = 0;

protected:
    // Whether the statement begins with the pattern (Matcher's language).
    bool matches(const QString &pattern) const;
    // The SQL dialects' danger test: what the drop pattern matches, and a DELETE or UPDATE
    // (also after WITH) without a WHERE at its top level.
    bool dropsOrChangesAllRows(const QString &dropPattern) const;

private:
    DialectType _dialect;
    QString _sql;
};

// The definer of the dialect for the statement.
std::unique_ptr<SQLDefiner> parser(DialectType dialect, QString sql);

// The statement as MySQL runs it, each executable comment replaced by its text between
// blanks; nothing when it holds none. The server skips a comment whose version number is
// above its own, so the text as written may be the one that runs as well.
std::optional<QString> withExecutableCommentsRun(const QString &sql);

// The upper-cased first word of a command (Redis lexer, blanks and comments passed over), or
// empty when the first token is not a word.
QString firstCommandUpper(const QString &sql);

} // namespace sql

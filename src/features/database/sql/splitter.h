#pragma once

#include "features/database/sql/dialect_type.h"
#include "features/database/sql/lexer.h"
#include "features/database/sql/sql_chunk.h"

#include <QList>

namespace sql {

// Cuts a script into statements at the ";" tokens of its dialect's lexer, so a ";" in a
// quoted value, a bracketed name, a dollar-quoted body or a comment ends nothing. It knows no
// blocks: "BEGIN x; END;" is two statements.
class Splitter {
public:
    explicit Splitter(Lexer lexer);

    // Scans to the end token of the current statement; nothing when the text ends first.
    using EndFinder = std::function<std::optional<Token>(Lexer &)>;

    QList<SQLChunk> split();
    QList<SQLChunk> splitWhere(const EndFinder &findEnd);

private:
    Lexer _lexer;
};

// The statements of the script in order. Whitespace and comments between statements belong
// to none, and so does an empty statement (";;", "/* c */;"); MySQL's executable comments are
// statements of their own. An empty script gives one empty chunk.
QList<SQLChunk> splitSQL(DialectType dialect, const QString &text);

} // namespace sql

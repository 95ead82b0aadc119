#pragma once

#include "features/database/sql/lexer.h"

namespace sql {

// A small pattern language over a statement's tokens. Words of the pattern, separated by
// blanks: a literal ("select"), one of several ("{select|show}"), a skip of n entries
// ("{2}"), or a find ("{*}") of the word after it anywhere further on. Statements are read
// without whitespace and comments, case-insensitively, and a parenthesised group is one
// entry whose words are never seen. A pattern matches a statement that begins with it.
// A malformed pattern throws FormatError.
class Matcher {
public:
    explicit Matcher(Lexer lexer);

    // Consumes the lexer: one pattern per matcher.
    bool match(const QString &pattern);

private:
    Lexer _lexer;
};

} // namespace sql

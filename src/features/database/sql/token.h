#pragma once

#include "features/database/sql/pos.h"

#include <QString>
#include <QStringView>

namespace sql {

enum class TokenType {
    eof,          // end of the text, or a NUL in it
    invalid,      // one character no rule accepts
    whitespace,
    comment,      // a line comment with its line break, or a block comment
    keyword,      // a word of the dialect's keyword set, whatever its case
    ident,
    number,       // unsigned integer or decimal
    singleQValue, // also a dollar-quoted string
    doubleQValue,
    backQValue,
    bracketValue,
    punctuation, // one character
};

// One token: its exact source text (quotes and comment markers included) and the places of
// its first and last characters (both included).
struct Token {
    TokenType type = TokenType::eof;
    QString value;
    Pos start;
    Pos end;
};

// Text between statements that runs nothing; MySQL runs the text of a "/*!" comment.
inline bool isBlank(TokenType type, QStringView value)
{
    return type == TokenType::whitespace || (type == TokenType::comment && !value.startsWith(u"/*!"));
}

} // namespace sql

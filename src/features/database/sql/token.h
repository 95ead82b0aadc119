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

// The length of the mark of a comment whose text MySQL runs ("/*!40101 … */", MariaDB's
// "/*M!100616 … */"); 0 for any other text. The highest version, 999999, is above every
// server's, so such a comment is only a comment (a dump's first line,
// "/*M!999999\- enable the sandbox mode */", is one for the client alone).
inline qsizetype executableCommentMark(QStringView text)
{
    const qsizetype mark = text.startsWith(u"/*!") ? 3 : text.startsWith(u"/*M!") ? 4 : 0;
    return mark > 0 && text.sliced(mark).startsWith(u"999999") ? 0 : mark;
}

// The text MySQL runs of an executable comment, after its mark and version number and
// without the closing "*/"; empty for any other text.
inline QStringView executableCommentText(QStringView comment)
{
    const qsizetype mark = executableCommentMark(comment);
    if (mark == 0 || !comment.endsWith(u"*/"))
        return {};
    QStringView text = comment.sliced(mark, comment.size() - mark - 2);
    while (!text.isEmpty() && text.front() >= u'0' && text.front() <= u'9')
        text = text.sliced(1);
    return text;
}

// Text between statements that runs nothing; MySQL runs the text of an executable comment.
inline bool isBlank(TokenType type, QStringView value)
{
    return type == TokenType::whitespace || (type == TokenType::comment && executableCommentMark(value) == 0);
}

} // namespace sql

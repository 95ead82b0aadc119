#pragma once

#include "features/database/sql/lexer.h"

#include <QSet>

#include <memory>
#include <vector>

namespace sql {

// A token rule. It starts with the scanner on the token's first character and, when it
// matches, leaves it on the token's last character. Rules hold no state of a scan, so one
// rule serves every lexer of its dialect.
class TokenBuilder {
public:
    virtual ~TokenBuilder() = default;
    virtual std::optional<TokenType> matchToken(LexerContext &lexer) const = 0;
};

// Tries its rules in order; the first that matches decides. A declining rule may have moved
// the scanner, which is put back to the token's start before the next one.
class TokenRooter : public TokenBuilder {
public:
    explicit TokenRooter(std::vector<std::unique_ptr<TokenBuilder>> builders);
    std::optional<TokenType> matchToken(LexerContext &lexer) const override;

private:
    std::vector<std::unique_ptr<TokenBuilder>> _builders;
};

// Past the end, or on a NUL.
class EOFTokenBuilder : public TokenBuilder {
public:
    std::optional<TokenType> matchToken(LexerContext &lexer) const override;
};

class SpaceTokenBuilder : public TokenBuilder {
public:
    std::optional<TokenType> matchToken(LexerContext &lexer) const override;
};

// "--" to the end of the line (its line break included), or "/*" to the first "*/".
class CommentBuilder : public TokenBuilder {
public:
    std::optional<TokenType> matchToken(LexerContext &lexer) const override;
};

// Digits with an optional '.' and digits, or '.' and at least one digit: no sign, exponent
// or hexadecimal.
class NumberTokenBuilder : public TokenBuilder {
public:
    std::optional<TokenType> matchToken(LexerContext &lexer) const override;
};

// A run of letters, digits, '_' and '$' that does not begin with a digit.
class IdentTokenBuilder : public TokenBuilder {
public:
    std::optional<TokenType> matchToken(LexerContext &lexer) const override;
};

// An identifier whose upper-case form is in the set is a keyword.
class KeyWordTokenBuilder : public IdentTokenBuilder {
public:
    explicit KeyWordTokenBuilder(const QSet<QString> &keywordSet);
    std::optional<TokenType> matchToken(LexerContext &lexer) const override;

private:
    const QSet<QString> &_keywordSet;
};

// A value between two delimiters; with escapes on, a backslash keeps the next character from
// closing it. A doubled delimiter is not an escape. Unterminated, the rule declines.
class BetweenTokenBuilder : public TokenBuilder {
public:
    BetweenTokenBuilder(QString left, QString right, bool allowEscape, TokenType tokenType);
    std::optional<TokenType> matchToken(LexerContext &lexer) const override;

private:
    QString _left;
    QString _right;
    bool _allowEscape;
    TokenType _tokenType;
};

// Backslash escapes only where the server reads them (MySQL strings, Redis and MongoDB
// text); a standard SQL string ends at its first lone quote, backslash or not.
class SingleQValueTokenBuilder : public BetweenTokenBuilder {
public:
    explicit SingleQValueTokenBuilder(bool backslashEscapes = true);
};

class DoubleQValueTokenBuilder : public BetweenTokenBuilder {
public:
    explicit DoubleQValueTokenBuilder(bool backslashEscapes = true);
};

// PostgreSQL's escape string constant E'...', where backslashes do escape.
class PgEscapeStringTokenBuilder : public TokenBuilder {
public:
    std::optional<TokenType> matchToken(LexerContext &lexer) const override;

private:
    BetweenTokenBuilder _upper{QStringLiteral("E'"), QStringLiteral("'"), true, TokenType::singleQValue};
    BetweenTokenBuilder _lower{QStringLiteral("e'"), QStringLiteral("'"), true, TokenType::singleQValue};
};

class BackQValueTokenBuilder : public BetweenTokenBuilder {
public:
    BackQValueTokenBuilder();
};

// "[" to "]", where "]]" stands for one ']' inside.
class BracketValueTokenBuilder : public TokenBuilder {
public:
    std::optional<TokenType> matchToken(LexerContext &lexer) const override;
};

class PunctuationTokenBuilder : public TokenBuilder {
public:
    std::optional<TokenType> matchToken(LexerContext &lexer) const override;
};

// Shared by the line comments of every dialect: with the scanner on the marker's last
// character, takes everything up to and including the next line break ("\n", "\r\n" or a
// lone "\r"), or to the end of the text.
void takeLineCommentRest(Scanner &scanner);
// True, with the scanner on the closing "/", when the text at the scanner is a "/*" with a
// "*/" after it.
bool takeBlockComment(Scanner &scanner);

} // namespace sql

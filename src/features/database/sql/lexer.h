#pragma once

#include "features/database/sql/scanner.h"
#include "features/database/sql/token.h"

#include <QList>

#include <functional>
#include <optional>

namespace sql {

class TokenRooter;

// The state of one scan, which the token rules read and move.
struct LexerContext {
    explicit LexerContext(QString text) : scanner(std::move(text)) {}

    Pos start;       // where the token being scanned begins
    Scanner scanner; // on the token's last character once a rule has matched
    bool isEnd = false;
};

// Cuts one text into tokens with a dialect's rules; made for one text, used once.
class Lexer : public LexerContext {
public:
    Lexer(const TokenRooter &rooter, QString text);

    // The next token. A non-empty text yields tokens covering all of it and then ends
    // without an eof token; an empty one yields a single eof token at (0, 1, 1). Once
    // ended, every call answers eof without a place.
    Token scan();
    Token genToken(TokenType type) const;
    // Scans until a token passes the test; nothing when the text ends first.
    std::optional<Token> scanWhere(const std::function<bool(const Token &)> &test);
    // The same with the test reading each token's text in place: only the token found is
    // copied out, which a split of a long script needs.
    std::optional<Token> findWhere(const std::function<bool(TokenType, QStringView)> &test);
    // The remaining tokens.
    QList<Token> tokens();
    // The text without its trailing tokens that pass the test.
    QString trimEndWhere(const std::function<bool(const Token &)> &test);

private:
    TokenType matchType();
    void stepPast();

    const TokenRooter *_rooter;
};

} // namespace sql

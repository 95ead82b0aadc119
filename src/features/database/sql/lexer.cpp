/*
 * Cuts text into tokens one after another. matchType moves the scanner to the token's last
 * character, genToken copies from start up to and including it, and stepPast begins the next
 * token, so the three must run in this order.
 */
#include "features/database/sql/lexer.h"

#include "features/database/sql/token_builder.h"

namespace sql {

// Keeps only a pointer to the rooter, which must outlive the lexer.
Lexer::Lexer(const TokenRooter &rooter, QString text)
    : LexerContext(std::move(text)),
      _rooter(&rooter)
{
}

Token Lexer::scan()
{
    if (isEnd)
        return {TokenType::eof, {}, Pos::none(), Pos::none()};
    Token token = genToken(matchType());
    stepPast();
    return token;
}

// When nothing matched the rooter has put the scanner back to the start, so the invalid
// token is one character.
TokenType Lexer::matchType()
{
    return _rooter->matchToken(*this).value_or(TokenType::invalid);
}

void Lexer::stepPast()
{
    if (scanner.next())
        start = scanner.pos;
    else
        isEnd = true;
}

Token Lexer::genToken(TokenType type) const
{
    return {type, scanner.subString(start, scanner.pos), start, scanner.pos};
}

std::optional<Token> Lexer::scanWhere(const std::function<bool(const Token &)> &test)
{
    while (!isEnd) {
        Token token = scan();
        if (test(token))
            return token;
    }
    return std::nullopt;
}

std::optional<Token> Lexer::findWhere(const std::function<bool(TokenType, QStringView)> &test)
{
    while (!isEnd) {
        const TokenType type = matchType();
        // The view covers start to the scanner's position, so the test has to run before stepPast
        // moves both.
        if (test(type, scanner.view(start, scanner.pos))) {
            Token token = genToken(type);
            stepPast();
            return token;
        }
        stepPast();
    }
    return std::nullopt;
}

QList<Token> Lexer::tokens()
{
    QList<Token> all;
    while (!isEnd)
        all.append(scan());
    return all;
}

QString Lexer::trimEndWhere(const std::function<bool(const Token &)> &test)
{
    const QList<Token> all = tokens();
    qsizetype last = all.size() - 1;
    // With a test for blanks and semicolons, "select 1; " has five tokens and last goes from 4 to
    // 2, leaving "select 1". Passing tokens further in stay.
    while (last >= 0 && test(all.at(last)))
        --last;
    if (last < 0)
        return {};
    return scanner.subString(all.first().start, all.at(last).end);
}

} // namespace sql

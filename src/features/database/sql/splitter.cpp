#include "features/database/sql/splitter.h"

#include "features/database/sql/dialect_lexers.h"

namespace sql {

namespace {

bool isStatementEnd(const Token &token)
{
    return token.type == TokenType::punctuation && token.value == QStringLiteral(";");
}

bool isBlank(const Token &token)
{
    return token.type == TokenType::whitespace || token.type == TokenType::comment;
}

} // namespace

Splitter::Splitter(Lexer lexer)
    : _lexer(std::move(lexer))
{
}

QList<SQLChunk> Splitter::split()
{
    return splitWhere([](Lexer &lexer) { return lexer.scanWhere(isStatementEnd); });
}

QList<SQLChunk> Splitter::splitWhere(const EndFinder &findEnd)
{
    QList<SQLChunk> chunks;
    const Scanner &scanner = _lexer.scanner;
    while (true) {
        const std::optional<Token> first = _lexer.scanWhere([](const Token &token) { return !isBlank(token); });
        if (!first)
            return chunks;
        // A first token ";" is an empty statement: it joins the one after it.
        const Pos start = first->start;
        if (const std::optional<Token> end = findEnd(_lexer)) {
            chunks.append({scanner.subString(start, end->end), start, end->end});
            continue;
        }
        chunks.append({scanner.subString(start, scanner.pos), start, scanner.pos});
        return chunks;
    }
}

QList<SQLChunk> splitSQL(DialectType dialect, const QString &text)
{
    return Splitter(dialectLexer(dialect, text)).split();
}

} // namespace sql

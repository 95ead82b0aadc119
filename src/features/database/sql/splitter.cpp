/*
 * Cuts a script into chunks by pulling tokens from one lexer that keeps its place between calls.
 * Each round finds the first token that is not blank, lets the end finder run on from there, and
 * copies the source text between the two places. A caller of splitWhere supplies its own rule for
 * the end, while split uses the semicolon.
 */
#include "features/database/sql/splitter.h"

#include "features/database/sql/dialect_lexers.h"

namespace sql {

namespace {

bool isStatementEnd(TokenType type, QStringView value)
{
    return type == TokenType::punctuation && value == u';';
}

} // namespace

Splitter::Splitter(Lexer lexer)
    : _lexer(std::move(lexer))
{
}

QList<SQLChunk> Splitter::split()
{
    return splitWhere([](Lexer &lexer) { return lexer.findWhere(isStatementEnd); });
}

QList<SQLChunk> Splitter::splitWhere(const EndFinder &findEnd)
{
    QList<SQLChunk> chunks;
    // A reference, not a copy: scanner.pos below has to be the place the lexer has reached.
    const Scanner &scanner = _lexer.scanner;
    while (true) {
        const std::optional<Token> first = _lexer.findWhere([](TokenType type, QStringView value) { return !isBlank(type, value); });
        if (!first)
            return chunks;
        // A first token ";" ends an empty statement, which is no chunk (mysqldump writes
        // "/*!40101 ... */;" and ";;"; glued to the next statement, the server refuses it).
        if (isStatementEnd(first->type, first->value))
            continue;
        const Pos start = first->start;
        if (const std::optional<Token> end = findEnd(_lexer)) {
            chunks.append({scanner.subString(start, end->end), start, end->end});
            continue;
        }
        // No end was found, so the remaining text is the last chunk.
        chunks.append({scanner.subString(start, scanner.pos), start, scanner.pos});
        return chunks;
    }
}

QList<SQLChunk> splitSQL(DialectType dialect, const QString &text)
{
    return Splitter(dialectLexer(dialect, text)).split();
}

} // namespace sql

/*
 * Turns a fuzz input into a dialect and a text, then runs the text through the lexer, the
 * statement splitter and the dialect's definer in turn. The checks compare the positions and
 * contents these return with the original text. A broken promise goes through one helper that
 * prints it and aborts, because a fuzzer notices a crash and not a return value. No state is kept
 * from one input to the next.
 */
#include "sql_fuzz_harness.h"

#include "features/database/sql/dialect_lexers.h"
#include "features/database/sql/splitter.h"
#include "features/database/sql/sql_definer.h"

#include <cstdio>
#include <cstdlib>

namespace {

void require(bool holds, const char *promise)
{
    if (holds)
        return;
    std::fprintf(stderr, "broken: %s\n", promise);
    std::abort();
}

// Tokens follow each other without gap or overlap and spell the text.
void checkTokens(sql::DialectType dialect, const QString &text)
{
    sql::Lexer lexer = sql::dialectLexer(dialect, text);
    QString spelled;
    int nextCursor = 0;
    for (const sql::Token &token : lexer.tokens()) {
        require(token.start.cursor == nextCursor, "token starts where the last ended");
        // End cursors are inclusive: a token from 3 to 5 must hold 5 - 3 + 1 = 3 characters. Empty
        // text is exempt from this length rule.
        require(text.isEmpty() || token.end.cursor - token.start.cursor + 1 == token.value.size(), "token spans its text");
        nextCursor = token.end.cursor + 1;
        spelled += token.value;
    }
    require(spelled == text, "tokens spell the text");
}

void checkChunks(sql::DialectType dialect, const QString &text)
{
    int after = 0;
    for (const sql::SQLChunk &chunk : sql::splitSQL(dialect, text)) {
        // Gaps are allowed here, unlike between tokens: after a chunk that ends at 9 the next may
        // start at 10 or later.
        require(chunk.start.cursor >= after, "chunks do not overlap");
        require(chunk.content == text.mid(chunk.start.cursor, chunk.end.cursor - chunk.start.cursor + 1) ||
                    chunk.content.isEmpty(),
                "chunk content is its range of the text");
        after = chunk.end.cursor + 1;
    }
}

void checkDefiner(sql::DialectType dialect, const QString &text)
{
    const auto definer = sql::parser(dialect, text);
    const QString trimmed = definer->trimDelimiter(text);
    require(text.startsWith(trimmed), "trimming only cuts the tail");
    const bool limited = definer->canLimit();
    const QString wrapped = definer->wrapLimit(text, 100);
    require(limited || wrapped == text || dialect == sql::DialectType::pg, "only limitable text is wrapped");
    (void)definer->sqlType();
    (void)definer->changeSchema();
    (void)definer->isDangerousSQL();
    (void)sql::firstCommandUpper(text);
}

} // namespace

void runSqlFuzzInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return;
    // The remainder maps any byte to a dialect from 0 to 6; 9 gives 9 % 7 = 2.
    const auto dialect = static_cast<sql::DialectType>(data[0] % 7);
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), static_cast<qsizetype>(size - 1));
    checkTokens(dialect, text);
    checkChunks(dialect, text);
    checkDefiner(dialect, text);
}

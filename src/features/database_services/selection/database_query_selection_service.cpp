/*
 * Turns editor text into statements with their spans, and resolves a selection or caret to the SQL
 * to run. split tries its paths in a fixed order: the engine's batch separator lines, a compound
 * definition kept whole, one command per line for Redis, then the dialect splitter. The line-based
 * paths rebuild offsets by counting one extra character per line for the newline that splitting
 * removed. statementAt compares the caret with the spans split returns.
 */
#include "features/database_services/selection/database_query_selection_service.h"

#include "features/database/sql/splitter.h"
#include "features/database_services/engine_dialect.h"

#include <QRegularExpression>

namespace {

// A statement at [start, end) of a buffer that is written line by line.
class BatchWriter {
public:
    explicit BatchWriter(QList<DatabaseStatement> &out) : _out(out) {}

    void append(const QString &line)
    {
        // The first line put into an empty buffer fixes the start, so leading blank lines belong
        // to the span although close trims them from the text.
        if (_buffer.isEmpty())
            _start = _offset;
        _buffer += line + QLatin1Char('\n');
        _offset += int(line.size()) + 1;
    }
    void skip(const QString &line)
    {
        _offset += int(line.size()) + 1;
        _start = _offset;
    }
    // Emits the buffer with the current offset as its end, so it must run before skip counts the
    // separator line. For the lines "SELECT 1", "GO", "SELECT 2" the first batch is [0, 9) and the
    // second starts at 12. A buffer of whitespace alone yields no statement.
    void close(const QString &delimiter = {})
    {
        QString text = _buffer.trimmed();
        // The trim above has to come first: append ends the buffer with a newline, which would
        // hide the delimiter from this test.
        if (!delimiter.isEmpty() && text.endsWith(delimiter)) {
            text.chop(delimiter.size());
            text = text.trimmed();
        }
        if (!text.isEmpty())
            _out.append({text, _start, _offset});
        _buffer.clear();
    }
    void restart() { _start = _offset; }

private:
    QList<DatabaseStatement> &_out;
    QString _buffer;
    int _offset = 0;
    int _start = 0;
};

QList<DatabaseStatement> lineSeparatorBatches(const QStringList &lines, const QRegularExpression &separator)
{
    QList<DatabaseStatement> out;
    BatchWriter batch(out);
    for (const QString &line : lines) {
        if (separator.match(line).hasMatch()) {
            batch.close();
            batch.skip(line);
        } else {
            batch.append(line);
        }
    }
    batch.close();
    return out;
}

QList<DatabaseStatement> delimiterBatches(const QStringList &lines)
{
    static const QRegularExpression delimiterLine(QStringLiteral("^\\s*DELIMITER\\s+(\\S+)\\s*$"),
                                                  QRegularExpression::CaseInsensitiveOption);
    QList<DatabaseStatement> out;
    BatchWriter batch(out);
    QString delimiter = QStringLiteral(";");
    for (const QString &line : lines) {
        const QRegularExpressionMatch match = delimiterLine.match(line);
        if (match.hasMatch()) {
            batch.close();
            delimiter = match.captured(1);
            batch.skip(line);
            continue;
        }
        // Appended before the test, so that close finds the delimiter in the buffer and can cut it
        // off. After DELIMITER $$ a line ending in a semicolon just stays in the buffer, which
        // keeps a procedure body in one piece.
        batch.append(line);
        QString trimmedEnd = line;
        while (!trimmedEnd.isEmpty() && trimmedEnd.back().isSpace())
            trimmedEnd.chop(1);
        if (trimmedEnd.endsWith(delimiter)) {
            batch.close(delimiter);
            batch.restart();
        }
    }
    batch.close();
    return out;
}

bool hasSeparatorLine(const QStringList &lines, const QRegularExpression &separator)
{
    for (const QString &line : lines) {
        if (separator.match(line).hasMatch())
            return true;
    }
    return false;
}

int leadingSpaces(const QString &text)
{
    int n = 0;
    while (n < text.size() && text.at(n).isSpace())
        ++n;
    return n;
}

QList<DatabaseStatement> redisLines(const QStringList &lines)
{
    QList<DatabaseStatement> out;
    int offset = 0;
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        // Blank lines and # lines give no command but still advance the offset. A first line of
        // two spaces and "GET a" gets the span [2, 7).
        if (!trimmed.isEmpty() && !trimmed.startsWith(QLatin1Char('#')))
            out.append({trimmed, offset + leadingSpaces(line), offset + int(line.size())});
        offset += int(line.size()) + 1;
    }
    return out;
}

bool isCompoundDefinition(const QString &text)
{
    static const QRegularExpression leadingComments(QStringLiteral("^\\s*(?:--[^\\n]*\\n\\s*)*"));
    // Matched in place without case: a long script is not copied upper-cased.
    static const QRegularExpression definition(
        QStringLiteral("(?:CREATE\\s+(?:OR\\s+REPLACE\\s+)?(?:PROCEDURE|FUNCTION|TRIGGER|PACKAGE)|DO\\s+\\$)"),
        QRegularExpression::CaseInsensitiveOption);
    // This pattern can match nothing, so its length is a valid offset either way. After a first
    // line "-- note" the definition is tried at 8, and the anchor keeps a CREATE TRIGGER further
    // on from counting.
    const QRegularExpressionMatch comments = leadingComments.match(text);
    return definition
        .match(text, comments.capturedLength(), QRegularExpression::NormalMatch,
               QRegularExpression::AnchorAtOffsetMatchOption)
        .hasMatch();
}

QList<DatabaseStatement> dialectStatements(DatabaseEngine engine, const QString &text)
{
    try {
        QList<DatabaseStatement> out;
        for (const sql::SQLChunk &chunk : sql::splitSQL(dialectOf(engine), text)) {
            const QString content = chunk.content.trimmed();
            if (!content.isEmpty())
                out.append({content, chunk.start.cursor, chunk.end.cursor + 1});
        }
        return out;
    } catch (const std::exception &) {
        // When the splitter throws, the text still comes back, as one statement.
        return {{text.trimmed(), 0, int(text.size())}};
    }
}

} // namespace

QList<DatabaseStatement> DatabaseQuerySelectionService::split(DatabaseEngine engine, const QString &text) const
{
    if (text.trimmed().isEmpty())
        return {};
    const QStringList lines = text.split(QLatin1Char('\n'));
    static const QRegularExpression goLine(QStringLiteral("^\\s*GO\\s*(?:--.*)?$"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression slashLine(QStringLiteral("^\\s*/\\s*(?:--.*)?$"));
    static const QRegularExpression delimiterLine(QStringLiteral("^\\s*DELIMITER\\s+(\\S+)\\s*$"),
                                                  QRegularExpression::CaseInsensitiveOption);
    // Separator lines are tested before compound definitions, so a script of several procedures
    // divided by GO is still cut into batches.
    if (engine == DatabaseEngine::mysql && hasSeparatorLine(lines, delimiterLine))
        return delimiterBatches(lines);
    if (engine == DatabaseEngine::sqlServer && hasSeparatorLine(lines, goLine))
        return lineSeparatorBatches(lines, goLine);
    if (engine == DatabaseEngine::oracle && hasSeparatorLine(lines, slashLine))
        return lineSeparatorBatches(lines, slashLine);
    // The semicolons inside a body must not cut it, so the rest of the text stays with the
    // definition as one statement.
    if (isCompoundDefinition(text)) {
        const int start = leadingSpaces(text);
        return {{text.trimmed(), start, int(text.size())}};
    }
    if (engine == DatabaseEngine::redis && !text.contains(QLatin1Char(';')))
        return redisLines(lines);
    return dialectStatements(engine, text);
}

QString DatabaseQuerySelectionService::statementAt(DatabaseEngine engine, const QString &text, int selectionStart,
                                                   int selectionEnd) const
{
    const int length = int(text.size());
    const int from = std::clamp(selectionStart, 0, length);
    const int to = std::clamp(selectionEnd, 0, length);
    // The ends may come in either order; min and abs make 9 to 4 the same selection as 4 to 9. A
    // selection of whitespace alone gives an empty string.
    if (from != to)
        return text.mid(std::min(from, to), std::abs(to - from)).trimmed();
    const QList<DatabaseStatement> statements = split(engine, text);
    if (statements.isEmpty())
        return {};
    // Both bounds count as inside, so a caret right behind a statement still picks it, and where
    // two spans touch the earlier one wins. A caret before the first span or in a gap between
    // spans finds nothing.
    for (const DatabaseStatement &statement : statements) {
        if (statement.start <= from && from <= statement.end)
            return statement.sql;
    }
    if (from >= statements.last().end)
        return statements.last().sql;
    return {};
}

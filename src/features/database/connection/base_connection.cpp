/*
 * Prepares a user's statement, runs it as a stream of items and gathers them into a result.
 * queryStream trims, limits and tags the text, then wraps the engine's stream: one layer redraws
 * error places over the user's own statement, and another, for statements that change the schema,
 * carries a call to getCurrentSchema. readQueryStream drives a stream and insists on a header
 * before rows. collectQueryStream builds a whole result on top of it, and query joins both halves.
 */
#include "features/database/connection/base_connection.h"

#include "core/errors.h"
#include "core/failure_kind.h"
#include "features/database/connection/query_result.h"

#include <algorithm>

const QString BaseConnection::kQueryTagStart = QStringLiteral("/* call by quillfen, uuid: ");

// Each call makes a new uuid. The tag stands before the statement, so queryStream has to count its
// length when it places an error.
QString BaseConnection::queryTag()
{
    return kQueryTagStart + newUuid() + QStringLiteral(" */ ");
}

namespace {

constexpr qsizetype kContextWidth = 100;

// An engine's error position drawn over the statement the user wrote, as psql draws it:
// "LINE n: " with the line (a window of it when long) and a caret under the place. A place
// outside the statement (in the row-limit wrapper) gets no context.
QString withContext(const QString &message, const QString &statement, qsizetype at)
{
    // A place equal to the size is allowed: an error at the end of the input gets its caret just
    // past the last character.
    if (at < 0 || at > statement.size())
        return message;
    // The search starts before the place, so a place on a line break belongs to the line it ends.
    // Zero is set apart because lastIndexOf takes -1 as the end of the text.
    const qsizetype lineStart = at == 0 ? 0 : statement.lastIndexOf(QLatin1Char('\n'), at - 1) + 1;
    qsizetype lineEnd = statement.indexOf(QLatin1Char('\n'), at);
    if (lineEnd < 0)
        lineEnd = statement.size();
    qsizetype from = lineStart;
    qsizetype to = lineEnd;
    // In a line of 300 characters with the place at 180, the window runs from 130 to 230 and both
    // ends get dots; with the place at 290 it runs from 240 to 300.
    if (to - from > kContextWidth) {
        from = std::max(lineStart, at - kContextWidth / 2);
        to = std::min(lineEnd, from + kContextWidth);
    }
    const QString head = QStringLiteral("LINE %1: ").arg(QStringView(statement).left(at).count(QLatin1Char('\n')) + 1);
    const QString before = from > lineStart ? QStringLiteral("...") : QString();
    const QString after = to < lineEnd ? QStringLiteral("...") : QString();
    QString shown = before + statement.mid(from, to - from) + after;
    // A tab becomes one blank so that one character stays one column and the caret keeps its
    // place.
    shown.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return message + QLatin1Char('\n') + head + shown + QLatin1Char('\n')
           + QString(head.size() + before.size() + (at - from), QLatin1Char(' ')) + QLatin1Char('^');
}

class StatementContextStream : public QueryStream {
public:
    StatementContextStream(std::unique_ptr<QueryStream> inner, QString statement, qsizetype offset)
        : _inner(std::move(inner)), _statement(std::move(statement)), _offset(offset)
    {
    }

    QCoro::Task<std::optional<QueryStreamItem>> next() override
    {
        try {
            co_return co_await _inner->next();
        } catch (const StatementError &error) {
            // The position counts from the start of the text as sent. Taking off the offset gives
            // the place in the user's statement, negative when it lies in the tag or the wrapper
            // before it.
            const QString shown = withContext(error.message(), _statement, error.position() - _offset);
            throw DatabaseError(FailureKind::DatabaseEngineFailed, shown, {shown});
        }
    }

private:
    std::unique_ptr<QueryStream> _inner;
    QString _statement;
    qsizetype _offset;
};

} // namespace

std::unique_ptr<QueryStream> BaseConnection::queryStream(const QString &text, std::optional<int> limit, RowsWanted rows)
{
    const std::unique_ptr<sql::SQLDefiner> definer = parser(text);
    const QString statement = definer->trimDelimiter(text);
    QString prepared = statement;
    if (limit && *limit > 0 && definer->canLimit())
        prepared = definer->wrapLimit(prepared, *limit);
    // With a tag of 60 characters and a wrapper that opens with 15, the statement starts at 75, so
    // an error at 80 is drawn at 5. If the statement is not found in the wrapped text, the tag's
    // length alone counts.
    const QString tag = queryTag();
    // Where the user's statement starts in the text as sent, for the place of an error.
    const qsizetype offset = tag.size() + std::max<qsizetype>(0, prepared.indexOf(statement));
    std::unique_ptr<QueryStream> inner = std::make_unique<StatementContextStream>(
        queryStreamInternal(tag + prepared, rows), statement, offset);
    if (!definer->changeSchema())
        return inner;
    // The callback holds this, so the connection must outlive the stream.
    return std::make_unique<FinishingQueryStream>(std::move(inner), [this]() -> QCoro::Task<> {
        co_await getCurrentSchema();
    });
}

QCoro::Task<BaseQueryResult> BaseConnection::query(QString text, std::optional<int> limit, RowsWanted rows)
{
    const std::unique_ptr<QueryStream> stream = queryStream(text, limit, rows);
    // The limit is applied again while reading, so a statement that could not be wrapped is cut as
    // well.
    co_return co_await collectQueryStream(*stream, limit);
}

QCoro::Task<QueryStreamItemHeader> readQueryStream(QueryStream &stream, std::optional<int> limit, QueryRowsSink rows)
{
    std::optional<QueryStreamItemHeader> header;
    qint64 taken = 0;
    const bool limited = limit && *limit > 0;
    for (;;) {
        std::optional<QueryStreamItem> item = co_await stream.next();
        if (!item)
            break;
        if (auto *head = std::get_if<QueryStreamItemHeader>(&*item)) {
            header = std::move(*head);
        } else if (auto *batch = std::get_if<QueryStreamItemRows>(&*item)) {
            int count = batch->rows.rowCount();
            // With a limit of 100 and 80 rows taken, a batch of 50 is passed on with a count of
            // 20. The batch itself is not shortened, so the sink must go by the count.
            if (limited)
                count = int(std::min<qint64>(count, *limit - taken));
            taken += count;
            if (!header)
                throw StateError(FailureKind::DatabaseLibraryFailed, QStringLiteral("No header received before row"),
                                 {QStringLiteral("No header received before row")});
            rows(*header, batch->rows, count);
            if (limited && taken >= *limit)
                break; // dropping the stream stops the statement
        } else {
            // The remaining kind of item means cancellation. Before a header there is nothing to
            // return, so it throws; after one, the rows already passed on stand and the header is
            // marked.
            if (!header)
                throw QueryCancelledException();
            header->cancelled = true;
            break;
        }
    }
    if (!header)
        throw StateError(FailureKind::DatabaseLibraryFailed, QStringLiteral("No header received"),
                         {QStringLiteral("No header received")});
    co_return std::move(*header);
}

QCoro::Task<BaseQueryResult> collectQueryStream(QueryStream &stream, std::optional<int> limit)
{
    BaseQueryResult result;
    result.uuid = newUuid();
    const QueryRowsSink rows = [&](const QueryStreamItemHeader &, const DbRowBatch &batch, int count) {
        // Runs to count rather than the batch's own row count, or the rows beyond the limit would
        // come in.
        for (int row = 0; row < count; ++row) {
            QueryResultRow collected;
            const int first = batch.firstCell(row);
            collected.values.reserve(batch.cellCount(row));
            for (int cell = first; cell < first + batch.cellCount(row); ++cell)
                collected.values.append(batch.value(cell));
            result.rows.append(std::move(collected));
        }
    };
    QueryStreamItemHeader header = co_await readQueryStream(stream, limit, rows);
    result.columns = std::move(header.columns);
    result.affectedRows = header.affectedRows;
    // Built once, after reading has given the final columns, and shared by the rows instead of a
    // hash for each.
    const std::shared_ptr<const QHash<QString, int>> columnIndex = columnIndexOf(result.columns);
    for (QueryResultRow &row : result.rows)
        row.columnIndex = columnIndex;
    co_return result;
}

QCoro::Task<std::optional<QueryStreamItem>> FailedQueryStream::next()
{
    // The co_return below is not reached, but it makes this a coroutine, so the stored error
    // surfaces when the task is awaited and not at the call.
    std::rethrow_exception(_error);
    co_return std::nullopt;
}

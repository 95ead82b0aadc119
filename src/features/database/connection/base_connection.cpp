#include "features/database/connection/base_connection.h"

#include "core/errors.h"

const QString BaseConnection::kQueryTagStart = QStringLiteral("/* call by quillfen, uuid: ");

QString BaseConnection::queryTag()
{
    return kQueryTagStart + newUuid() + QStringLiteral(" */ ");
}

std::unique_ptr<QueryStream> BaseConnection::queryStream(const QString &text, std::optional<int> limit)
{
    const std::unique_ptr<sql::SQLDefiner> definer = parser(text);
    QString prepared = definer->trimDelimiter(text);
    if (limit && *limit > 0 && definer->canLimit())
        prepared = definer->wrapLimit(prepared, *limit);
    std::unique_ptr<QueryStream> inner = queryStreamInternal(queryTag() + prepared);
    if (!definer->changeSchema())
        return inner;
    return std::make_unique<FinishingQueryStream>(std::move(inner), [this]() -> QCoro::Task<> {
        co_await getCurrentSchema();
    });
}

QCoro::Task<BaseQueryResult> BaseConnection::query(QString text, std::optional<int> limit)
{
    const std::unique_ptr<QueryStream> stream = queryStream(text, limit);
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
            if (limited)
                count = int(std::min<qint64>(count, *limit - taken));
            taken += count;
            if (!header)
                throw StateError(QStringLiteral("No header received before row"));
            rows(*header, batch->rows, count);
            if (limited && taken >= *limit)
                break; // dropping the stream stops the statement
        } else {
            if (!header)
                throw QueryCancelledException();
            header->cancelled = true;
            break;
        }
    }
    if (!header)
        throw StateError(QStringLiteral("No header received"));
    co_return std::move(*header);
}

QCoro::Task<BaseQueryResult> collectQueryStream(QueryStream &stream, std::optional<int> limit)
{
    BaseQueryResult result;
    result.uuid = newUuid();
    const QueryRowsSink rows = [&](const QueryStreamItemHeader &, const DbRowBatch &batch, int count) {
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
    const std::shared_ptr<const QHash<QString, int>> columnIndex = columnIndexOf(result.columns);
    for (QueryResultRow &row : result.rows)
        row.columnIndex = columnIndex;
    co_return result;
}

QCoro::Task<std::optional<QueryStreamItem>> FailedQueryStream::next()
{
    std::rethrow_exception(_error);
    co_return std::nullopt;
}

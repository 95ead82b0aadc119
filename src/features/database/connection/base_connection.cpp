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
    BaseQueryResult result;
    result.uuid = newUuid();
    bool headerSeen = false;
    const bool limited = limit && *limit > 0;
    const std::unique_ptr<QueryStream> stream = queryStream(text, limit);
    for (;;) {
        std::optional<QueryStreamItem> item = co_await stream->next();
        if (!item)
            break;
        if (auto *header = std::get_if<QueryStreamItemHeader>(&*item)) {
            headerSeen = true;
            result.columns = header->columns;
            result.affectedRows = header->affectedRows;
        } else if (auto *row = std::get_if<QueryStreamItemRow>(&*item)) {
            if (!limited || result.rows.size() < *limit)
                result.rows.append(std::move(row->row));
            if (limited && result.rows.size() >= *limit)
                break; // dropping the stream stops the statement
        } else {
            if (!headerSeen)
                throw QueryCancelledException();
            break;
        }
    }
    if (!headerSeen)
        throw StateError(QStringLiteral("No header received"));
    co_return result;
}

QCoro::Task<std::optional<QueryStreamItem>> FailedQueryStream::next()
{
    std::rethrow_exception(_error);
    co_return std::nullopt;
}

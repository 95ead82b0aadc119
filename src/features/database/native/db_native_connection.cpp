/*
 * Supplies the behaviour the engine connections share: statements go to the native connection, and
 * its events come back as stream items. Ping and version run the engine's own texts through the
 * ordinary query path, so they meet the same stream handling as user statements.
 */
#include "features/database/native/db_native_connection.h"

#include "core/errors.h"
#include "core/failure_kind.h"
#include "features/database/engines/catalog_rows.h"

std::unique_ptr<QueryStream> DbNativeConnection::queryStreamInternal(const QString &text, RowsWanted rows)
{
    return std::make_unique<NativeQueryStream>(_impl.streamQuery(text, rows));
}

QCoro::Task<> DbNativeConnection::killQuery()
{
    co_await _impl.killQuery();
}

QCoro::Task<> DbNativeConnection::close()
{
    co_await _impl.close();
}

QCoro::Task<std::optional<QueryStreamItem>> NativeQueryStream::next()
{
    std::optional<DbQueryEvent> event = co_await _events->next();
    if (!event)
        co_return std::nullopt;
    // The header's columns are copied into the item, and the flag set here permits the row batches
    // that follow.
    if (auto *header = std::get_if<DbQueryHeader>(&*event)) {
        QueryStreamItemHeader item;
        item.affectedRows = header->affectedRows;
        for (const DbQueryColumn &column : header->columns)
            item.columns.append({column.name, column.type});
        _headerSeen = true;
        co_return QueryStreamItem(std::move(item));
    }
    if (auto *rows = std::get_if<DbRowBatch>(&*event)) {
        // Rows make no sense to a consumer without their columns, so a batch before the header
        // ends the stream with an error.
        if (!_headerSeen)
            throw StateError(FailureKind::DatabaseLibraryFailed, QStringLiteral("No header received before row"),
                                 {QStringLiteral("No header received before row")});
        // The event is local to this call, so the batch can be moved out instead of copying its
        // cells.
        co_return QueryStreamItem(QueryStreamItemRows{std::move(*rows)});
    }
    // Cancel is the one alternative left in the variant.
    co_return QueryStreamItem(QueryStreamItemCancel{});
}

QCoro::Task<QString> DbNativeConnection::version()
{
    // An engine that leaves this text empty must override version().
    const BaseQueryResult result = co_await query(_texts.version);
    co_return catalog::firstText(result, QStringLiteral("version"));
}

QCoro::Task<> DbNativeConnection::ping()
{
    co_await query(_texts.ping);
}

std::unique_ptr<sql::SQLDefiner> DbNativeConnection::parser(const QString &text) const
{
    return sql::parser(_texts.dialect, text);
}

/*
 * Forwards items from an inner stream and runs a follow-up task once at its normal end.
 */
#include "features/database/connection/query_stream.h"

QCoro::Task<std::optional<QueryStreamItem>> FinishingQueryStream::next()
{
    if (_ended)
        co_return std::nullopt;
    std::optional<QueryStreamItem> item = co_await _inner->next();
    if (item)
        co_return item;
    // Set before the task runs, so a read after its failure gives nullopt instead of running it
    // again.
    _ended = true;
    if (_after) {
        const std::function<QCoro::Task<>()> after = std::move(_after);
        co_await after();
    }
    co_return std::nullopt;
}

#pragma once

#include "features/database/connection/query_result.h"

#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

// How much of a result its reader takes: `all` (every row, no row limit) lets an engine
// spend a round trip first to fetch the rows faster; `some` sends the statement in one.
enum class RowsWanted { some, all };

// A statement's items, read one at a time; nullopt at the end, a failure throws.
// Destroying the stream is the consumer's end: nothing more is read.
class QueryStream {
public:
    virtual ~QueryStream() = default;
    virtual QCoro::Task<std::optional<QueryStreamItem>> next() = 0;
};

// Passes a stream's items on; when it has ended normally, runs `after` before ending.
class FinishingQueryStream : public QueryStream {
public:
    FinishingQueryStream(std::unique_ptr<QueryStream> inner, std::function<QCoro::Task<>()> after)
        : _inner(std::move(inner)), _after(std::move(after)) {}

    QCoro::Task<std::optional<QueryStreamItem>> next() override;

private:
    std::unique_ptr<QueryStream> _inner;
    std::function<QCoro::Task<>()> _after;
    bool _ended = false;
};

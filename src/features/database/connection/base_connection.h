#pragma once

#include "features/database/connection/database_types.h"
#include "features/database/connection/meta_data_node.h"
#include "features/database/connection/query_stream.h"
#include "features/database/sql/sql_definer.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

// The contract of every engine connection, with the statement logic they share.
class BaseConnection {
public:
    static const QString kQueryTagStart; // "/* call by quillfen, uuid: "

    virtual ~BaseConnection() = default;

    virtual QCoro::Task<> close() = 0;
    virtual QCoro::Task<QString> version() = 0;
    virtual QCoro::Task<> ping() = 0;
    virtual QCoro::Task<QList<MetaDataNode>> metadata() = 0;
    virtual QCoro::Task<std::optional<DatabaseRef>> getCurrentSchema() = 0;
    virtual QCoro::Task<> setCurrentSchema(DatabaseRef ref) = 0;
    virtual QCoro::Task<> killQuery() = 0;
    virtual bool supportsKillQuery() const = 0;
    virtual std::unique_ptr<sql::SQLDefiner> parser(const QString &text) const = 0;
    // The prepared statement's items, straight from the engine.
    virtual std::unique_ptr<QueryStream> queryStreamInternal(const QString &text, RowsWanted rows) = 0;

    // Trims the delimiter, wraps the row limit where the engine allows it, prefixes the
    // query tag; re-reads the current schema after a statement that changes it.
    virtual std::unique_ptr<QueryStream> queryStream(const QString &text, std::optional<int> limit = std::nullopt,
                                                     RowsWanted rows = RowsWanted::some);
    // Collects a stream: at most `limit` rows (limit > 0), reading stops there; a cancel
    // before the header fails with QueryCancelledException, after it returns what came.
    QCoro::Task<BaseQueryResult> query(QString text, std::optional<int> limit = std::nullopt,
                                       RowsWanted rows = RowsWanted::some);

    void listen() { _listening = false; }

    // The tag every statement through the facade starts with.
    static QString queryTag();

private:
    bool _listening = false;
};

// Rows [0, count) of a batch, taken by a reader of a stream, with the header they follow.
using QueryRowsSink = std::function<void(const QueryStreamItemHeader &header, const DbRowBatch &batch, int count)>;

// Reads a stream to its end and gives its header; the rows go to `rows` batch by batch.
// At most `limit` rows (limit > 0): reading stops there, which stops the statement. A
// cancel before the header fails with QueryCancelledException, after it ends the reading
// and marks the header cancelled;
// no header at all fails with StateError "No header received".
QCoro::Task<QueryStreamItemHeader> readQueryStream(QueryStream &stream, std::optional<int> limit, QueryRowsSink rows);
// The same, collected into a result.
QCoro::Task<BaseQueryResult> collectQueryStream(QueryStream &stream, std::optional<int> limit);

// A stream that fails with `error` when read (an engine refusing a statement text).
class FailedQueryStream : public QueryStream {
public:
    explicit FailedQueryStream(std::exception_ptr error) : _error(std::move(error)) {}
    QCoro::Task<std::optional<QueryStreamItem>> next() override;

private:
    std::exception_ptr _error;
};

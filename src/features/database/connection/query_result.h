#pragma once

#include "core/errors.h"
#include "features/database/connection/database_types.h"
#include "features/database/native/db_row_batch.h"

#include <QHash>
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <variant>

struct BaseQueryColumn {
    QString name;
    DataType dataType = DataType::char_;
    bool operator==(const BaseQueryColumn &) const = default;
};

// One result row; columnIndex maps a name to its position (a later duplicate wins).
struct QueryResultRow {
    std::shared_ptr<const QHash<QString, int>> columnIndex;
    QList<DbQueryValue> values;

    std::optional<DbQueryValue> getValue(const QString &name) const;
    std::optional<QString> getString(const QString &name) const;
};

std::shared_ptr<const QHash<QString, int>> columnIndexOf(const QList<BaseQueryColumn> &columns);

struct QueryStreamItemHeader {
    QList<BaseQueryColumn> columns;
    quint64 affectedRows = 0;
    // Set by the reader when a cancel ended the stream after this header: the rows read are
    // only those that came before it.
    bool cancelled = false;
};
// The rows that came in one batch.
struct QueryStreamItemRows {
    DbRowBatch rows;
};
struct QueryStreamItemCancel {};
using QueryStreamItem = std::variant<QueryStreamItemHeader, QueryStreamItemRows, QueryStreamItemCancel>;

struct BaseQueryResult {
    QString uuid;
    QList<BaseQueryColumn> columns;
    QList<QueryResultRow> rows;
    quint64 affectedRows = 0;
};

// The engine reported that the statement was cancelled before any header.
class QueryCancelledException : public AppError {
public:
    QueryCancelledException();
};

// A failure reported by the native library or an engine server, in its own words.
class DatabaseError : public AppError {
public:
    using AppError::AppError;
};

// An engine failure at a place in the statement as sent (from 0, in UTF-16 units).
class StatementError : public DatabaseError {
public:
    StatementError(FailureKind kind, const QString &message, qsizetype position)
        : DatabaseError(kind, message, {message}), _position(position)
    {
    }
    qsizetype position() const { return _position; }

private:
    qsizetype _position;
};

// A fresh random version-4 UUID, lower case, 36 characters.
QString newUuid();

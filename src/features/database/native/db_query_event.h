#pragma once

#include "features/database/connection/database_types.h"
#include "features/database/native/db_row_batch.h"

#include <QList>
#include <QString>
#include <variant>

struct DbQueryColumn {
    QString name;
    DataType type = DataType::char_;
};

struct DbQueryHeader {
    quint64 affectedRows = 0;
    QList<DbQueryColumn> columns;
};
struct DbQueryCancel {};
// Rows arrive as batches: a ROWS reply is one, a single ROW a batch of one row.
using DbQueryEvent = std::variant<DbQueryHeader, DbRowBatch, DbQueryCancel>;

// Payload readers: each copies what it needs, then releases the payload with the
// library's free function (also when reading failed).
DbQueryHeader readHeaderPayload(qint64 address);
DbRowBatch readRowPayload(qint64 address);
DbRowBatch readRowsPayload(qint64 address);
// The error text of ERROR and CONN_ERROR; 0 gives "dbnative_query_stream failed".
QString readErrorPayload(qint64 address);
// Native column type: 0 number, 2 time, 3 blob, 4 json, 5 data set, anything else char.
DataType dataTypeFromNative(int type);
// "dbnative_stream_event_type_t.DBNATIVE_STREAM_EVENT_DONE"; throws StateError for an unknown kind.
QString streamEventText(qint64 kind);

/*
 * Converts the payloads of the native library into Qt-side values. Payloads arrive as addresses
 * held in integers and are read through structures that mirror the library's memory layout. Each
 * reader copies the contents out and then releases the payload with the free function for its
 * kind, so an address must be read once only and not used afterwards.
 */
#include "features/database/native/db_query_event.h"

#include "core/errors.h"
#include "core/failure_kind.h"
#include "features/database/native/dbnative_api.h"

#include <cstddef>

namespace {

// The library's structures (libdbnative's dbnative.h), mirrored with their layout.
struct NativeColumn {
    const char *name;
    qint32 type;
};
struct NativeHeader {
    const NativeColumn *columns;
    qint32 columnCount;
    quint64 affectedRows;
};
// One cell: type tells which of the other fields holds the value, and data with length serves text
// and bytes.
struct NativeValue {
    qint32 type;
    qint64 intValue;
    quint64 uintValue;
    float floatValue;
    double doubleValue;
    qint64 dateTimeValue;
    const char *data;
    qint32 length;
};
struct NativeRow {
    const NativeValue *values;
    qint32 valueCount;
};
// These checks stop the build where the layout differs, for instance with 4-byte pointers. Here an
// 8-byte pointer, a 4-byte integer and 4 bytes of padding make 16.
static_assert(sizeof(NativeColumn) == 16 && offsetof(NativeColumn, type) == 8);
static_assert(sizeof(NativeHeader) == 24 && offsetof(NativeHeader, columnCount) == 8
              && offsetof(NativeHeader, affectedRows) == 16);
// The 4-byte type, floatValue and length are each padded to 8 bytes, so the eight fields take 8 *
// 8 = 64.
static_assert(sizeof(NativeValue) == 64 && offsetof(NativeValue, intValue) == 8 && offsetof(NativeValue, uintValue) == 16
              && offsetof(NativeValue, floatValue) == 24 && offsetof(NativeValue, doubleValue) == 32
              && offsetof(NativeValue, dateTimeValue) == 40 && offsetof(NativeValue, data) == 48
              && offsetof(NativeValue, length) == 56);
static_assert(sizeof(NativeRow) == 16 && offsetof(NativeRow, valueCount) == 8);

// Copies one native cell into the batch, passing the address and size of the field its type
// selects.
void appendValue(DbRowBatch &batch, const NativeValue &value)
{
    const DbValueType type = dbValueTypeFromInt(value.type);
    switch (type) {
    case DbValueType::null_:
        return batch.appendCell(type, nullptr, 0);
    case DbValueType::bytes:
    case DbValueType::string:
        // A null pointer or a length of zero or less gives an empty cell that keeps its text or
        // bytes type, so it stays distinct from a null cell.
        return batch.appendCell(type, value.data, value.data && value.length > 0 ? value.length : 0);
    case DbValueType::int_:
        return batch.appendCell(type, &value.intValue, sizeof value.intValue);
    case DbValueType::uint_:
        return batch.appendCell(type, &value.uintValue, sizeof value.uintValue);
    case DbValueType::float_: {
        // Floats are stored as 8-byte doubles, so both floating types have the same cell size.
        const double widened = value.floatValue;
        return batch.appendCell(type, &widened, sizeof widened);
    }
    case DbValueType::double_:
        return batch.appendCell(type, &value.doubleValue, sizeof value.doubleValue);
    case DbValueType::dateTime:
        return batch.appendCell(type, &value.dateTimeValue, sizeof value.dateTimeValue);
    }
}

} // namespace

DataType dataTypeFromNative(int type)
{
    switch (type) {
    case 0: return DataType::number;
    case 2: return DataType::time;
    case 3: return DataType::blob;
    case 4: return DataType::json;
    case 5: return DataType::dataSet;
    default: return DataType::char_;
    }
}

DbQueryHeader readHeaderPayload(qint64 address)
{
    if (address == 0)
        throw StateError(FailureKind::DatabaseLibraryFailed,
                         QStringLiteral("missing header payload"), {QStringLiteral("missing header payload")});
    const auto *native = reinterpret_cast<const NativeHeader *>(address);
    DbQueryHeader header;
    for (qint32 i = 0; i < native->columnCount; ++i) {
        const NativeColumn &column = native->columns[i];
        // fromUtf8 makes its own copy of the name, which has to happen before the payload is freed
        // below. A null name becomes an empty string.
        header.columns.append({column.name ? QString::fromUtf8(column.name) : QString(), dataTypeFromNative(column.type)});
    }
    header.affectedRows = native->affectedRows;
    // The native pointer and the column names behind it are invalid after this call.
    DbNativeApi::freeQueryHeader(address);
    return header;
}

DbRowBatch readRowPayload(qint64 address)
{
    if (address == 0)
        throw StateError(FailureKind::DatabaseLibraryFailed,
                         QStringLiteral("missing row payload"), {QStringLiteral("missing row payload")});
    const auto *native = reinterpret_cast<const NativeRow *>(address);
    DbRowBatch row;
    try {
        for (qint32 i = 0; i < native->valueCount; ++i)
            appendValue(row, native->values[i]);
        // Closes the single row once all its cells are in; a batch is used so that one row and
        // many rows travel as the same type.
        row.endRow();
    } catch (...) {
        // The payload is released on this path too, and the error then continues to the caller
        // unchanged.
        DbNativeApi::freeQueryRow(address);
        throw;
    }
    DbNativeApi::freeQueryRow(address);
    return row;
}

DbRowBatch readRowsPayload(qint64 address)
{
    if (address == 0)
        throw StateError(FailureKind::DatabaseLibraryFailed,
                         QStringLiteral("missing rows payload"), {QStringLiteral("missing rows payload")});
    // Declared outside the try block so that the decoded rows outlive it and the payload can be
    // freed before they are returned.
    DbRowBatch rows;
    try {
        rows = DbRowBatch::fromNative(reinterpret_cast<const void *>(address));
    } catch (...) {
        DbNativeApi::freeQueryRows(address);
        throw;
    }
    DbNativeApi::freeQueryRows(address);
    return rows;
}

QString readErrorPayload(qint64 address)
{
    // A missing message gives a general text instead of throwing, because the caller is already
    // reporting a failure.
    if (address == 0)
        return QStringLiteral("dbnative_query_stream failed");
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(address));
    DbNativeApi::freeCstr(address);
    return text;
}

QString streamEventText(qint64 kind)
{
    // The position in this list is the event number, so 3 gives DONE. The order must match the
    // library's numbering, and the upper bound below must grow with the list.
    static const char *const names[] = {"HEADER", "ROW", "ERROR", "DONE", "CONN_OPEN_OK", "CONN_CLOSE_OK",
                                        "CONN_ERROR", "KILL_OK", "CANCEL", "ROWS"};
    if (kind < 0 || kind > 9) {
        const QString said = QStringLiteral("Unknown value for dbnative_stream_event_type_t: ") + QString::number(kind);
        throw StateError(FailureKind::DatabaseLibraryFailed, said, {said});
    }
    return QStringLiteral("dbnative_stream_event_type_t.DBNATIVE_STREAM_EVENT_") + QLatin1String(names[kind]);
}

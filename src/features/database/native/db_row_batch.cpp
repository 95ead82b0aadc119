/*
 * Keeps many rows in four flat arrays and decodes single cells on request. Cells are numbered
 * through the whole batch, not per row, and each end offset is also the start of the next cell. A
 * batch is filled either in one copy by fromNative() or cell by cell with appendCell() and
 * endRow(). Reading goes through bytes(), which cuts out a cell's slice; value() turns that into a
 * DbQueryValue, while appendText() writes text straight into a buffer.
 */
#include "features/database/native/db_row_batch.h"

#include "core/errors.h"

#include <charconv>
#include <cstring>

namespace {

// libdbnative's db_query_rows_t, mirrored with its layout.
struct NativeRows {
    const quint32 *rowEnds;
    const quint64 *cellEnds;
    const quint8 *types;
    const char *data;
    qint32 rowCount;
    qint32 cellCount;
};
// Three or four misplaced bytes would make every later field wrong, so the build stops if the
// layout differs. The sizes assume 8-byte pointers: four pointers take 32 bytes and the two counts
// 8 more.
static_assert(sizeof(NativeRows) == 40 && offsetof(NativeRows, cellEnds) == 8 && offsetof(NativeRows, types) == 16
              && offsetof(NativeRows, data) == 24 && offsetof(NativeRows, rowCount) == 32
              && offsetof(NativeRows, cellCount) == 36);

} // namespace

QByteArrayView DbRowBatch::bytes(int cell) const
{
    // With ends 8, 8, 11, cell 1 is empty and cell 2 holds bytes 8 to 10.
    const quint64 begin = cell == 0 ? 0 : _cellEnds.at(cell - 1);
    return QByteArrayView(_data).sliced(qsizetype(begin), qsizetype(_cellEnds.at(cell) - begin));
}

qint64 DbRowBatch::integer(int cell) const
{
    qint64 value;
    // Text of any length may precede the number, so it can lie at an unaligned address; memcpy
    // copes with that where a pointer cast would not. The slice must hold at least 8 bytes, so
    // this is for numeric and date-time cells.
    std::memcpy(&value, bytes(cell).data(), sizeof value);
    return value;
}

double DbRowBatch::real(int cell) const
{
    double value;
    std::memcpy(&value, bytes(cell).data(), sizeof value);
    return value;
}

DbQueryValue DbRowBatch::value(int cell) const
{
    switch (type(cell)) {
    case DbValueType::null_: return DbQueryValue::null();
    case DbValueType::bytes: return DbQueryValue::bytes(bytes(cell).toByteArray());
    case DbValueType::int_: return DbQueryValue::integer(integer(cell));
    case DbValueType::uint_: return DbQueryValue::unsignedInteger(quint64(integer(cell)));
    case DbValueType::float_:
    case DbValueType::double_: return DbQueryValue::real(type(cell), real(cell));
    case DbValueType::dateTime: return DbQueryValue::dateTime(integer(cell));
    case DbValueType::string: return DbQueryValue::string(QString::fromUtf8(bytes(cell)));
    }
    return DbQueryValue::null();
}

bool DbRowBatch::appendText(int cell, QByteArray &out) const
{
    char digits[40];
    switch (type(cell)) {
    case DbValueType::null_:
        return false;
    case DbValueType::bytes:
        // As asString decodes it: malformed sequences become U+FFFD.
        out.append(QString::fromUtf8(bytes(cell)).toUtf8());
        return true;
    case DbValueType::string:
        // The bytes are UTF-8 already, so no QString is built.
        out.append(bytes(cell));
        return true;
    case DbValueType::int_:
        out.append(digits, std::to_chars(digits, digits + sizeof digits, integer(cell)).ptr - digits);
        return true;
    case DbValueType::uint_:
        out.append(digits, std::to_chars(digits, digits + sizeof digits, quint64(integer(cell))).ptr - digits);
        return true;
    case DbValueType::float_:
    case DbValueType::double_:
        out.append(digits, doubleChars(real(cell), digits));
        return true;
    case DbValueType::dateTime:
        out.append(dateTimeText(integer(cell)).toLatin1());
        return true;
    }
    return false;
}

void DbRowBatch::appendCell(DbValueType type, const void *data, qsizetype length)
{
    // A NULL or empty cell adds no bytes but still gets a type and an end, which keeps both arrays
    // in step. The end is read after the append, so it includes this cell.
    if (length > 0)
        _data.append(static_cast<const char *>(data), length);
    _types.append(char(type));
    _cellEnds.append(quint64(_data.size()));
}

void DbRowBatch::endRow()
{
    // Stores the running total of cells, not the row's own count: three rows of two cells give 2,
    // 4, 6.
    _rowEnds.append(quint32(_cellEnds.size()));
}

DbRowBatch DbRowBatch::fromNative(const void *address)
{
    const auto *native = static_cast<const NativeRows *>(address);
    // Types are checked up front, as a ROW's are; the offsets are the library's own.
    for (qint32 c = 0; c < native->cellCount; ++c)
        dbValueTypeFromInt(native->types[c]);
    // The last cell's end is the size of the whole data block; with no cells there is no last end
    // to read.
    const quint64 size = native->cellCount == 0 ? 0 : native->cellEnds[native->cellCount - 1];
    DbRowBatch batch;
    batch._rowEnds = QList<quint32>(native->rowEnds, native->rowEnds + native->rowCount);
    batch._cellEnds = QList<quint64>(native->cellEnds, native->cellEnds + native->cellCount);
    batch._types = QByteArray(reinterpret_cast<const char *>(native->types), native->cellCount);
    batch._data = QByteArray(native->data, qsizetype(size));
    // The batch owns copies of all four arrays and does not free the native block, which stays the
    // caller's to release.
    return batch;
}

#pragma once

#include "features/database/native/db_query_value.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// A batch of rows as the native library sends them (ROWS), copied: every cell's bytes in
// one buffer with an end offset and a type per cell, and one cell end per row. Numbers
// and date-times are their 8 bytes; STRING is UTF-8, BYTES the bytes; NULL holds none.
class DbRowBatch {
public:
    int rowCount() const { return int(_rowEnds.size()); }
    int firstCell(int row) const { return row == 0 ? 0 : int(_rowEnds.at(row - 1)); }
    int cellCount(int row) const { return int(_rowEnds.at(row)) - firstCell(row); }
    DbValueType type(int cell) const { return DbValueType(quint8(_types.at(cell))); }
    // The bytes that cells [first, end) hold.
    qsizetype byteSize(int first, int end) const
    {
        return end == first ? 0 : qsizetype(_cellEnds.at(end - 1) - (first == 0 ? 0 : _cellEnds.at(first - 1)));
    }
    DbQueryValue value(int cell) const;
    // Appends the cell's text form (DbQueryValue::asString) as UTF-8; false for NULL.
    // Throws StateError for a date-time out of range.
    bool appendText(int cell, QByteArray &out) const;

    // Building, cell by cell: appendCell() for each cell of a row, then endRow().
    void appendCell(DbValueType type, const void *data, qsizetype length);
    void endRow();

    // Copies a native db_query_rows_t; an unknown cell type throws StateError.
    static DbRowBatch fromNative(const void *rows);

private:
    QByteArrayView bytes(int cell) const;
    qint64 integer(int cell) const;
    double real(int cell) const;

    QList<quint32> _rowEnds;
    QList<quint64> _cellEnds;
    QByteArray _types;
    QByteArray _data;
};

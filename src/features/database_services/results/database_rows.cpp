#include "features/database_services/results/database_rows.h"

int DatabaseRows::cellCount(int row) const
{
    const quint32 begin = row == 0 ? 0 : _rowEnds.at(row - 1);
    return int(_rowEnds.at(row) - begin);
}

int DatabaseRows::cellIndex(int row, int column) const
{
    if (row < 0 || row >= size() || column < 0 || column >= cellCount(row))
        return -1;
    return int((row == 0 ? 0 : _rowEnds.at(row - 1)) + quint32(column));
}

bool DatabaseRows::isNull(int row, int column) const
{
    const int index = cellIndex(row, column);
    return index < 0 || (_cellEnds.at(index) & kNullBit) != 0;
}

QStringView DatabaseRows::text(int row, int column) const
{
    const int index = cellIndex(row, column);
    if (index < 0)
        return {};
    const quint32 begin = index == 0 ? 0 : (_cellEnds.at(index - 1) & ~kNullBit);
    const quint32 end = _cellEnds.at(index) & ~kNullBit;
    return QStringView(_text).sliced(begin, end - begin);
}

DatabaseRows::Cell DatabaseRows::cell(int row, int column) const
{
    if (isNull(row, column))
        return std::nullopt;
    return text(row, column).toString();
}

QList<DatabaseRows::Cell> DatabaseRows::row(int row) const
{
    QList<Cell> cells;
    const int count = cellCount(row);
    cells.reserve(count);
    for (int column = 0; column < count; ++column)
        cells.append(cell(row, column));
    return cells;
}

void DatabaseRows::beginRow()
{
    _rowEnds.append(quint32(_cellEnds.size()));
}

void DatabaseRows::appendCell(QStringView text)
{
    _text.append(text);
    _cellEnds.append(quint32(_text.size()));
    _rowEnds.last() = quint32(_cellEnds.size());
}

void DatabaseRows::appendNull()
{
    _cellEnds.append(quint32(_text.size()) | kNullBit);
    _rowEnds.last() = quint32(_cellEnds.size());
}

void DatabaseRows::appendCell(const Cell &cell)
{
    if (cell)
        appendCell(QStringView(*cell));
    else
        appendNull();
}

void DatabaseRows::appendRow(const QList<Cell> &cells)
{
    beginRow();
    for (const Cell &cell : cells)
        appendCell(cell);
}

void DatabaseRows::reserve(int rows, int cells, qsizetype characters)
{
    _rowEnds.reserve(rows);
    _cellEnds.reserve(cells);
    _text.reserve(characters);
}

#include "features/database_services/results/database_rows.h"

#include "core/errors.h"
#include "features/database/native/db_row_batch.h"

#include <algorithm>
#include <limits>

namespace {

// A cell's length byte: up to kLongestShort bytes in place, NULL, or a longer one aside.
constexpr quint8 kLongestShort = 253;
constexpr quint8 kNullCell = 254;
constexpr quint8 kLongCell = 255;

} // namespace

struct DatabaseRows::Store {
    QByteArray text;
    QList<quint32> rowStarts;
    QByteArray lengths;
    // Lengths above kLongestShort by cell index, in cell order.
    QList<std::pair<qsizetype, quint32>> longLengths;
    // Cells per row while every row has the same number; otherwise rowEnds holds where
    // each row's cells end.
    int width = -1;
    QList<qsizetype> rowEnds;
    int rows = 0;
};

DatabaseRows::DatabaseRows() : _store(std::make_shared<Store>()) {}

qsizetype DatabaseRows::firstCell(int row) const
{
    if (row == 0)
        return 0;
    return _store->rowEnds.isEmpty() ? qsizetype(row) * _store->width : _store->rowEnds.at(row - 1);
}

int DatabaseRows::cellCount(int row) const
{
    return _store->rowEnds.isEmpty() ? _store->width : int(_store->rowEnds.at(row) - firstCell(row));
}

qsizetype DatabaseRows::cellLength(qsizetype cell) const
{
    const quint8 length = quint8(_store->lengths.at(cell));
    if (length <= kLongestShort)
        return length;
    if (length == kNullCell)
        return 0;
    const auto &aside = _store->longLengths;
    const auto it = std::lower_bound(aside.cbegin(), aside.cend(), cell,
                                     [](const std::pair<qsizetype, quint32> &entry, qsizetype index) {
                                         return entry.first < index;
                                     });
    return it->second;
}

DatabaseRows::Span DatabaseRows::span(int row, int column) const
{
    if (row < 0 || row >= _rows || column < 0 || column >= cellCount(row))
        return {};
    const qsizetype first = firstCell(row);
    qsizetype begin = _store->rowStarts.at(row);
    for (qsizetype cell = first; cell < first + column; ++cell)
        begin += cellLength(cell);
    const qsizetype cell = first + column;
    return {begin, cellLength(cell), quint8(_store->lengths.at(cell)) == kNullCell};
}

bool DatabaseRows::isNull(int row, int column) const
{
    return span(row, column).null;
}

QByteArrayView DatabaseRows::utf8(int row, int column) const
{
    const Span cell = span(row, column);
    return QByteArrayView(_store->text).sliced(cell.begin, cell.length);
}

QString DatabaseRows::text(int row, int column) const
{
    return QString::fromUtf8(utf8(row, column));
}

DatabaseRows::Cell DatabaseRows::cell(int row, int column) const
{
    if (isNull(row, column))
        return std::nullopt;
    return text(row, column);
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

DatabaseRows::Store &DatabaseRows::appendable()
{
    if (_rows == _store->rows)
        return *_store;
    // Another copy appended past this one's rows: continue on a copy of ours.
    auto own = std::make_shared<Store>();
    const qsizetype cells = firstCell(_rows);
    own->text = _store->text.left(_store->rowStarts.value(_rows, quint32(_store->text.size())));
    own->rowStarts = _store->rowStarts.first(_rows);
    own->lengths = _store->lengths.left(cells);
    for (const auto &entry : _store->longLengths)
        if (entry.first < cells)
            own->longLengths.append(entry);
    own->width = _store->width;
    if (!_store->rowEnds.isEmpty())
        own->rowEnds = _store->rowEnds.first(_rows);
    own->rows = _rows;
    _store = std::move(own);
    return *_store;
}

// The row just appended holds `cells` cells.
void DatabaseRows::finishRow(qsizetype cells)
{
    Store &store = *_store;
    if (store.rows == 0 && store.rowEnds.isEmpty())
        store.width = int(cells);
    if (store.rowEnds.isEmpty() && cells != store.width) {
        store.rowEnds.reserve(store.rows + 1);
        for (int row = 1; row <= store.rows; ++row)
            store.rowEnds.append(qsizetype(row) * store.width);
    }
    if (!store.rowEnds.isEmpty())
        store.rowEnds.append(store.lengths.size());
    _rows = ++store.rows;
    if (quint64(store.text.size()) > std::numeric_limits<quint32>::max())
        throw StateError(QStringLiteral("The result is too large to hold."));
}

namespace {

void appendLength(QByteArray &lengths, QList<std::pair<qsizetype, quint32>> &longLengths, qsizetype length)
{
    if (length <= kLongestShort) {
        lengths.append(char(length));
        return;
    }
    longLengths.append({lengths.size(), quint32(length)});
    lengths.append(char(kLongCell));
}

} // namespace

void DatabaseRows::appendRow(const QList<Cell> &cells)
{
    Store &store = appendable();
    store.rowStarts.append(quint32(store.text.size()));
    for (const Cell &cell : cells) {
        if (!cell) {
            store.lengths.append(char(kNullCell));
            continue;
        }
        const qsizetype before = store.text.size();
        store.text.append(cell->toUtf8());
        appendLength(store.lengths, store.longLengths, store.text.size() - before);
    }
    finishRow(cells.size());
}

void DatabaseRows::appendBatch(const DbRowBatch &batch, int count)
{
    for (int row = 0; row < count; ++row) {
        Store &store = appendable();
        store.rowStarts.append(quint32(store.text.size()));
        const int first = batch.firstCell(row);
        const int cells = batch.cellCount(row);
        for (int cell = first; cell < first + cells; ++cell) {
            const qsizetype before = store.text.size();
            if (batch.appendText(cell, store.text))
                appendLength(store.lengths, store.longLengths, store.text.size() - before);
            else
                store.lengths.append(char(kNullCell));
        }
        finishRow(cells);
    }
}

bool DatabaseRows::operator==(const DatabaseRows &other) const
{
    if (_rows != other._rows)
        return false;
    for (int row = 0; row < _rows; ++row)
        if (this->row(row) != other.row(row))
            return false;
    return true;
}

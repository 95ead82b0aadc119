#include "features/database_services/results/database_rows.h"

#include "core/errors.h"
#include "core/failure_kind.h"
#include "features/database/native/db_row_batch.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace {

// A cell's length byte: up to kLongestShort bytes in place, NULL, or a longer one aside.
constexpr quint8 kLongestShort = 253;
constexpr quint8 kNullCell = 254;
constexpr quint8 kLongCell = 255;
// Text goes into blocks of this size, never moved once written; a row starts a new block
// when less than it may need is left in the current one.
constexpr qsizetype kBlockBytes = 4 << 20;
constexpr qsizetype kBlockReserve = 64 << 10;
// Row starts go into pages of this many, so they never move either.
constexpr int kPageRows = 1 << 16;

} // namespace

struct DatabaseRows::Store {
    // Offsets count from the first block's start across the blocks; blockStarts holds
    // where each begins. A row lies within one block.
    QList<QByteArray> blocks;
    QList<quint32> blockStarts;
    std::vector<std::unique_ptr<quint32[]>> rowStartPages;
    // Lengths above kLongestShort by cell index, in cell order.
    QList<std::pair<qsizetype, quint32>> longLengths;
    // Cells per row while every row has the same number; otherwise rowEnds holds where
    // each row's cells end.
    int width = -1;
    QList<qsizetype> rowEnds;
    int rows = 0;
    qsizetype cells = 0;

    qsizetype textSize() const { return blocks.isEmpty() ? 0 : blockStarts.last() + blocks.last().size(); }
    quint32 rowStart(int row) const { return rowStartPages[size_t(row / kPageRows)][row % kPageRows]; }

    // The block the next row goes into, given about how many bytes it needs; notes where
    // the row starts.
    QByteArray &beginRow(qsizetype estimate)
    {
        if (blocks.isEmpty() || blocks.last().capacity() - blocks.last().size() < std::max(estimate, kBlockReserve)) {
            blockStarts.append(quint32(textSize()));
            blocks.append(QByteArray());
            blocks.last().reserve(std::max(kBlockBytes, 2 * estimate));
        }
        if (rows % kPageRows == 0 && size_t(rows / kPageRows) == rowStartPages.size())
            rowStartPages.push_back(std::make_unique<quint32[]>(kPageRows));
        rowStartPages[size_t(rows / kPageRows)][rows % kPageRows] = quint32(textSize());
        return blocks.last();
    }

    void setLength(char *lengthByte, qsizetype cell, qsizetype length, bool null)
    {
        if (null) {
            *lengthByte = char(kNullCell);
        } else if (length <= kLongestShort) {
            *lengthByte = char(length);
        } else {
            *lengthByte = char(kLongCell);
            longLengths.append({cell, quint32(length)});
        }
    }

    qsizetype longLength(qsizetype cell) const
    {
        const auto it = std::lower_bound(longLengths.cbegin(), longLengths.cend(), cell,
                                         [](const std::pair<qsizetype, quint32> &entry, qsizetype index) {
                                             return entry.first < index;
                                         });
        return it->second;
    }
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

DatabaseRows::Span DatabaseRows::span(int row, int column) const
{
    if (row < 0 || row >= _rows || column < 0)
        return {};
    const int count = cellCount(row);
    if (column >= count)
        return {};
    const Store &store = *_store;
    const quint32 start = store.rowStart(row);
    const qsizetype block = std::upper_bound(store.blockStarts.cbegin(), store.blockStarts.cend(), start)
        - store.blockStarts.cbegin() - 1;
    const char *lengths = store.blocks.at(block).constData() + (start - store.blockStarts.at(block));
    const qsizetype first = firstCell(row);
    const auto lengthOf = [&](int index) -> qsizetype {
        const quint8 byte = quint8(lengths[index]);
        return byte <= kLongestShort ? byte : byte == kNullCell ? 0 : store.longLength(first + index);
    };
    const char *text = lengths + count;
    for (int index = 0; index < column; ++index)
        text += lengthOf(index);
    return {QByteArrayView(text, lengthOf(column)), quint8(lengths[column]) == kNullCell};
}

bool DatabaseRows::isNull(int row, int column) const
{
    return span(row, column).null;
}

QByteArrayView DatabaseRows::utf8(int row, int column) const
{
    return span(row, column).text;
}

QString DatabaseRows::text(int row, int column) const
{
    return QString::fromUtf8(utf8(row, column));
}

DatabaseRows::Cell DatabaseRows::cell(int row, int column) const
{
    const Span found = span(row, column);
    if (found.null)
        return std::nullopt;
    return QString::fromUtf8(found.text);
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
    const qsizetype textEnd = _store->rowStart(_rows);
    for (qsizetype block = 0; block < _store->blocks.size() && _store->blockStarts.at(block) < textEnd; ++block) {
        own->blockStarts.append(_store->blockStarts.at(block));
        own->blocks.append(_store->blocks.at(block).left(textEnd - _store->blockStarts.at(block)));
    }
    for (int page = 0; page * kPageRows < _rows; ++page) {
        own->rowStartPages.push_back(std::make_unique<quint32[]>(kPageRows));
        std::copy_n(_store->rowStartPages[size_t(page)].get(), kPageRows, own->rowStartPages.back().get());
    }
    for (const auto &entry : _store->longLengths)
        if (entry.first < cells)
            own->longLengths.append(entry);
    own->width = _store->width;
    if (!_store->rowEnds.isEmpty())
        own->rowEnds = _store->rowEnds.first(_rows);
    own->rows = _rows;
    own->cells = cells;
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
    store.cells += cells;
    if (!store.rowEnds.isEmpty())
        store.rowEnds.append(store.cells);
    _rows = ++store.rows;
    if (quint64(store.textSize()) > std::numeric_limits<quint32>::max())
        throw StateError(FailureKind::DatabaseResultTooLarge, QStringLiteral("The result is too large to hold."));
}

void DatabaseRows::appendRow(const QList<Cell> &cells)
{
    QList<QByteArray> texts;
    qsizetype size = cells.size();
    for (const Cell &cell : cells) {
        texts.append(cell ? cell->toUtf8() : QByteArray());
        size += texts.last().size();
    }
    Store &store = appendable();
    QByteArray &text = store.beginRow(size);
    const qsizetype lengths = text.size();
    text.resize(lengths + cells.size());
    for (qsizetype i = 0; i < cells.size(); ++i) {
        store.setLength(text.data() + lengths + i, store.cells + i, texts.at(i).size(), !cells.at(i));
        text.append(texts.at(i));
    }
    finishRow(cells.size());
}

void DatabaseRows::appendBatch(const DbRowBatch &batch, int count)
{
    for (int row = 0; row < count; ++row) {
        Store &store = appendable();
        const int first = batch.firstCell(row);
        const int cells = batch.cellCount(row);
        // Numbers and date-times take up to 32 characters for their 8 bytes.
        QByteArray &text = store.beginRow(4 * batch.byteSize(first, first + cells) + cells + 64);
        const qsizetype lengths = text.size();
        text.resize(lengths + cells);
        for (int index = 0; index < cells; ++index) {
            const qsizetype before = text.size();
            const bool null = !batch.appendText(first + index, text);
            store.setLength(text.data() + lengths + index, store.cells + index, text.size() - before, null);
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

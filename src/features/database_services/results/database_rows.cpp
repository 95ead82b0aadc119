#include "features/database_services/results/database_rows.h"

#include "core/errors.h"
#include "core/failure_kind.h"
#include "features/database/native/db_row_batch.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace {

// A cell's length byte: up to kLongestShort bytes in place, the two booleans' words (held by
// the byte alone: a boolean column is a fifth of a narrow row's text), NULL, or a longer one
// aside.
constexpr quint8 kLongestShort = 251;
constexpr quint8 kFalseCell = 252;
constexpr quint8 kTrueCell = 253;
constexpr quint8 kNullCell = 254;
constexpr quint8 kLongCell = 255;
constexpr QByteArrayView kFalseText("false");
constexpr QByteArrayView kTrueText("true");
// Text goes into blocks of this size, never moved once written; a row starts a new block
// when less than it may need is left in the current one.
constexpr qsizetype kBlockBytes = 4 << 20;
constexpr qsizetype kBlockReserve = 64 << 10;
// Where a row starts is kept for every kGroupRows-th row only (four bytes a row were a
// twentieth of a narrow result); the rows between are found from their length bytes.
constexpr int kGroupRows = 16;
// Group starts go into pages of this many, so they never move either.
constexpr int kPageGroups = 1 << 12;

} // namespace

struct DatabaseRows::Store {
    // Offsets count from the first block's start across the blocks; blockStarts holds
    // where each begins. A row lies within one block.
    QList<QByteArray> blocks;
    QList<quint32> blockStarts;
    std::vector<std::unique_ptr<quint32[]>> groupStartPages;
    // Lengths above kLongestShort by cell index, in cell order.
    QList<std::pair<qsizetype, quint32>> longLengths;
    // Cells per row while every row has the same number; otherwise rowEnds holds where
    // each row's cells end.
    int width = -1;
    QList<qsizetype> rowEnds;
    int rows = 0;
    qsizetype cells = 0;

    qsizetype textSize() const { return blocks.isEmpty() ? 0 : blockStarts.last() + blocks.last().size(); }
    quint32 groupStart(int group) const { return groupStartPages[size_t(group / kPageGroups)][group % kPageGroups]; }

    qsizetype firstCell(int row) const
    {
        if (row == 0)
            return 0;
        return rowEnds.isEmpty() ? qsizetype(row) * width : rowEnds.at(row - 1);
    }
    int cellCount(int row) const { return rowEnds.isEmpty() ? width : int(rowEnds.at(row) - firstCell(row)); }

    // The bytes at a text offset, within the block that holds it.
    const char *at(quint32 offset) const
    {
        const qsizetype block = std::upper_bound(blockStarts.cbegin(), blockStarts.cend(), offset)
            - blockStarts.cbegin() - 1;
        return blocks.at(block).constData() + (offset - blockStarts.at(block));
    }

    qsizetype lengthOf(const char *lengths, qsizetype firstCell, int index) const
    {
        const quint8 byte = quint8(lengths[index]);
        if (byte <= kLongestShort)
            return byte;
        return byte == kLongCell ? longLength(firstCell + index) : 0;
    }

    // Where a row's length bytes start, walked from its group's first row.
    quint32 rowStart(int row) const
    {
        int walked = row / kGroupRows * kGroupRows;
        quint32 start = groupStart(row / kGroupRows);
        for (; walked < row; ++walked) {
            const char *lengths = at(start);
            const int count = cellCount(walked);
            const qsizetype first = firstCell(walked);
            qsizetype size = count;
            for (int index = 0; index < count; ++index)
                size += lengthOf(lengths, first, index);
            start += quint32(size);
        }
        return start;
    }

    // The block the next row goes into, given about how many bytes it needs; notes where
    // the row starts when it begins a group.
    QByteArray &beginRow(qsizetype estimate)
    {
        if (blocks.isEmpty() || blocks.last().capacity() - blocks.last().size() < std::max(estimate, kBlockReserve)) {
            blockStarts.append(quint32(textSize()));
            blocks.append(QByteArray());
            blocks.last().reserve(std::max(kBlockBytes, 2 * estimate));
        }
        if (rows % kGroupRows == 0) {
            const int group = rows / kGroupRows;
            if (group % kPageGroups == 0 && size_t(group / kPageGroups) == groupStartPages.size())
                groupStartPages.push_back(std::make_unique<quint32[]>(kPageGroups));
            groupStartPages[size_t(group / kPageGroups)][group % kPageGroups] = quint32(textSize());
        }
        return blocks.last();
    }

    // The cell whose text was appended to `text` from `from` on (nothing for NULL) gets its
    // length byte; a boolean's word is taken back out, its byte says which.
    void setLength(QByteArray &text, qsizetype lengthByte, qsizetype cell, qsizetype from, bool null)
    {
        const qsizetype length = text.size() - from;
        quint8 byte = kLongCell;
        if (null) {
            byte = kNullCell;
        } else if (length == kTrueText.size() && QByteArrayView(text).sliced(from) == kTrueText) {
            byte = kTrueCell;
        } else if (length == kFalseText.size() && QByteArrayView(text).sliced(from) == kFalseText) {
            byte = kFalseCell;
        } else if (length <= kLongestShort) {
            byte = quint8(length);
        } else {
            longLengths.append({cell, quint32(length)});
        }
        if (byte == kTrueCell || byte == kFalseCell)
            text.truncate(from);
        text.data()[lengthByte] = char(byte);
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
    return _store->firstCell(row);
}

int DatabaseRows::cellCount(int row) const
{
    return _store->cellCount(row);
}

DatabaseRows::Span DatabaseRows::span(int row, int column) const
{
    if (row < 0 || row >= _rows || column < 0)
        return {};
    const int count = cellCount(row);
    if (column >= count)
        return {};
    const Store &store = *_store;
    const char *lengths = store.at(store.rowStart(row));
    const qsizetype first = firstCell(row);
    const char *text = lengths + count;
    for (int index = 0; index < column; ++index)
        text += store.lengthOf(lengths, first, index);
    switch (quint8(lengths[column])) {
    case kNullCell: return {};
    case kTrueCell: return {kTrueText, false};
    case kFalseCell: return {kFalseText, false};
    default: return {QByteArrayView(text, store.lengthOf(lengths, first, column)), false};
    }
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
    for (int page = 0; page * kPageGroups * kGroupRows < _rows; ++page) {
        own->groupStartPages.push_back(std::make_unique<quint32[]>(kPageGroups));
        std::copy_n(_store->groupStartPages[size_t(page)].get(), kPageGroups, own->groupStartPages.back().get());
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
        const qsizetype from = text.size();
        text.append(texts.at(i));
        store.setLength(text, lengths + i, store.cells + i, from, !cells.at(i));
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
            const qsizetype from = text.size();
            const bool null = !batch.appendText(first + index, text);
            store.setLength(text, lengths + index, store.cells + index, from, null);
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

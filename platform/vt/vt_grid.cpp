/*
 * Edits rows of cells in place and resizes the screen that holds them. Each edit keeps the rest of
 * the row in step with its cells: the written extent, the marks listed by column, and the history
 * bytes, which are marked invalid once they may no longer match. Edits that shift cells first
 * blank the wide characters cut at their edges, so that no half is left behind. A resize
 * straightens the ring of rows before it changes any width.
 */
#include "vt_grid.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace tarvex::vt {

#ifndef NDEBUG
// used() runs this before it trusts the extent: a non-zero cell past it would be missing from the
// used length and survive a later clear.
void Row::checkWritten() const
{
    for (size_t i = written; i < cells.size(); ++i)
        assert(cellWords(cells[i]) == 0 && "a cell was written past the row's written extent");
}
#endif

void Row::reset(uint16_t cols, const TarvexVtCell &blank)
{
    tokens.valid = false;
    // With 10 cells written, going from 80 to 100 columns zeroes only those 10. The smaller of
    // extent and width is taken so that a narrowed row is not cleared past its end.
    if (isBlank(blank)) {
        // Cells past the written extent are zero already, and so are the ones a resize adds.
        const size_t dirty = std::min<size_t>(written, cols);
        if (cells.size() != cols)
            cells.resize(cols);
        std::memset(static_cast<void *>(cells.data()), 0, sizeof(TarvexVtCell) * dirty);
        written = 0;
    } else {
        // A coloured blank is not zero bytes, so the whole width counts as written.
        cells.assign(cols, blank);
        written = cols;
    }
    extras.clear();
    wrap = false;
    semantic = 0;
}

void Row::fill(int from, int to, const TarvexVtCell &blank)
{
    from = std::max(from, 0);
    to = std::min<int>(to, int(cells.size()));
    if (from >= to)
        return;
    if (from < tokens.cells || !isBlank(blank))
        tokens.valid = false; // (past their end the cells are blank already)
    // With 40 cells written, blanking 30 to 80 zeroes ten cells and pulls the extent back to 30;
    // blanking 10 to 20 leaves it at 40, as cells 20 to 39 may still hold something.
    if (isBlank(blank)) {
        // Cells past the written extent are zero already: clearing a clear row costs nothing.
        const int end = std::max<int>(from, std::min<int>(to, written));
        std::memset(static_cast<void *>(cells.data() + from), 0, sizeof(TarvexVtCell) * size_t(end - from));
        if (to >= written)
            written = uint16_t(std::min<int>(written, from));
    } else {
        std::fill(cells.begin() + from, cells.begin() + to, blank);
        wrote(to);
    }
    dropExtras(from, to);
}

// With x 2, n 3 and right 8, cells 2 to 4 move to 5 to 7, and what stood in 5 to 7 is lost.
void Row::insertCells(int x, int n, int right, const TarvexVtCell &blank)
{
    right = std::min<int>(right, int(cells.size()));
    if (x < 0 || x >= right || n <= 0)
        return;
    n = std::min(n, right - x);
    tokens.valid = false;
    cutAt(x, blank);
    cutAt(right, blank);
    std::memmove(cells.data() + x + n, cells.data() + x, sizeof(TarvexVtCell) * size_t(right - x - n));
    std::fill(cells.begin() + x, cells.begin() + x + n, blank);
    wrote(right);
    if (!extras.empty()) {
        // Marks of the lost cells go first; shifted along, they would land on columns beyond the
        // region.
        dropExtras(right - n, right);
        for (auto &e : extras)
            if (e.col >= x && e.col < right)
                e.col = uint16_t(e.col + n);
    }
    repairWide(right - 1, blank); // pushed half out of the region
}

// With x 2, n 3 and right 8, cells 5 to 7 move to 2 to 4 and columns 5 to 7 are blanked.
void Row::deleteCells(int x, int n, int right, const TarvexVtCell &blank)
{
    right = std::min<int>(right, int(cells.size()));
    if (x < 0 || x >= right || n <= 0)
        return;
    n = std::min(n, right - x);
    tokens.valid = false;
    cutAt(x, blank);
    // The first cell kept may be the right half of a character whose left half is deleted.
    cutAt(x + n, blank);
    cutAt(right, blank);
    if (!extras.empty()) {
        dropExtras(x, x + n);
        for (auto &e : extras)
            if (e.col >= x + n && e.col < right)
                e.col = uint16_t(e.col - n);
    }
    std::memmove(cells.data() + x, cells.data() + x + n, sizeof(TarvexVtCell) * size_t(right - x - n));
    std::fill(cells.begin() + (right - n), cells.begin() + right, blank);
    // Cells only moved left, so with a zero blank the old extent still covers them.
    if (!isBlank(blank))
        wrote(right);
}

void Row::copyRange(const Row &src, int from, int to)
{
    to = std::min<int>({to, int(cells.size()), int(src.cells.size())});
    from = std::max(from, 0);
    if (from >= to)
        return;
    tokens.valid = false;
    std::copy(src.cells.begin() + from, src.cells.begin() + to, cells.begin() + from);
    wrote(to);
    // The row's own marks leave before the copied ones arrive, or a column could have two entries
    // and extraAt would find the old one.
    dropExtras(from, to);
    for (const auto &e : src.extras)
        if (e.col >= from && e.col < to)
            extras.push_back(e);
}

// The cells it blanks held half of a wide character, so they lie inside the written extent.
void Row::repairHalf(int c, const TarvexVtCell &blank)
{
    const int cols = int(cells.size());
    const uint16_t w = wideOf(cells[size_t(c)]);
    // A right half carries no marks of its own, so none are dropped here, unlike for the left half
    // below.
    if (w == kWideTail && (c == 0 || wideOf(cells[size_t(c - 1)]) != kWide)) {
        tokens.valid = false;
        cells[size_t(c)] = blank;
    } else if (w == kWide && cols > 1 && (c + 1 >= cols || wideOf(cells[size_t(c + 1)]) != kWideTail)) {
        tokens.valid = false;
        cells[size_t(c)] = blank; // (a row of one column holds a left half alone: that one stays)
        dropExtras(c, c + 1);
    }
}

// Checks both directions, since a left half without its right one and a right half without its
// left one are separate faults in a row.
bool Row::wideIntact() const
{
    const size_t n = cells.size();
    for (size_t c = 0; c < n; ++c) {
        const uint16_t w = wideOf(cells[c]);
        if (w == kWideTail && (c == 0 || wideOf(cells[c - 1]) != kWide))
            return false;
        if (w == kWide && n > 1 && (c + 1 == n || wideOf(cells[c + 1]) != kWideTail))
            return false;
    }
    return true;
}

void Row::dropExtras(int from, int to)
{
    if (extras.empty())
        return;
    // The history bytes stay valid if no marks were removed.
    if (std::erase_if(extras, [&](const CellExtra &e) { return e.col >= from && e.col < to; }) > 0)
        tokens.valid = false;
}

const CellExtra *Row::extraAt(int col) const
{
    for (const auto &e : extras)
        if (e.col == col)
            return &e;
    return nullptr;
}

// The pointer leads into the extras vector, so adding or dropping marks can invalidate it.
CellExtra *Row::extraAt(int col)
{
    for (auto &e : extras)
        if (e.col == col)
            return &e;
    return nullptr;
}

std::vector<Row> &Screen::ordered()
{
    // With five rows and a base of 2, stored rows 2, 3, 4, 0, 1 become 0 to 4; the base then has
    // to be zero, or index would apply the offset twice.
    std::rotate(_rows.begin(), _rows.begin() + long(_base), _rows.end());
    _base = 0;
    return _rows;
}

void Screen::resize(uint16_t cols, uint16_t rowCount, const TarvexVtCell &blank)
{
    // Rows are added and cut at the vector's end, which is the bottom of the screen only once the
    // ring is straight.
    auto &rows = ordered();
    rows.resize(rowCount);
    // Rows just added have no cells yet and get their width here too.
    for (auto &row : rows) {
        if (row.cells.size() != cols) {
            row.tokens.valid = false;
            const size_t old = row.cells.size();
            row.cells.resize(cols, blank);
            if (cols > old && !isBlank(blank))
                row.wrote(cols);
            // clear() zeroes as many cells as the extent says, so it must not exceed the narrowed
            // row.
            row.written = uint16_t(std::min<size_t>(row.written, cols));
            if (cols < old) {
                row.dropExtras(cols, 0xFFFF);
                // The new last column may hold a left half whose right half was cut off.
                row.repairWide(cols - 1, blank);
            } else if (old == 1 && wideOf(row.cells[0]) == kWide) {
                row.set(1, wideTailOf(row.cells[0])); // back from one column: both halves again
            }
            row.wrap = false;
        }
    }
}

} // namespace tarvex::vt

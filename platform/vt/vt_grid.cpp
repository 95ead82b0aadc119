#include "vt_grid.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace tarvex::vt {

size_t Row::used() const
{
    static_assert(sizeof(TarvexVtCell) == 16);
    auto words = [&](size_t i) {
        uint64_t w[2];
        std::memcpy(w, &cells[i], sizeof w);
        return w[0] | w[1];
    };
#ifndef NDEBUG
    for (size_t i = written; i < cells.size(); ++i)
        assert(words(i) == 0 && "a cell was written past the row's written extent");
#endif
    size_t n = std::min<size_t>(written, cells.size());
    while (n > 0 && words(n - 1) == 0)
        --n;
    return n;
}

void Row::reset(uint16_t cols, const TarvexVtCell &blank)
{
    if (isBlank(blank)) {
        // Cells past the written extent are zero already, and so are the ones a resize adds.
        const size_t dirty = std::min<size_t>(written, cols);
        cells.resize(cols);
        std::memset(static_cast<void *>(cells.data()), 0, sizeof(TarvexVtCell) * dirty);
        written = 0;
    } else {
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
    std::fill(cells.begin() + from, cells.begin() + to, blank);
    if (!isBlank(blank))
        wrote(to);
    dropExtras(from, to);
}

void Row::insertCells(int x, int n, int right, const TarvexVtCell &blank)
{
    right = std::min<int>(right, int(cells.size()));
    if (x < 0 || x >= right || n <= 0)
        return;
    n = std::min(n, right - x);
    std::memmove(cells.data() + x + n, cells.data() + x, sizeof(TarvexVtCell) * size_t(right - x - n));
    std::fill(cells.begin() + x, cells.begin() + x + n, blank);
    wrote(right);
    if (!extras.empty()) {
        dropExtras(right - n, right);
        for (auto &e : extras)
            if (e.col >= x && e.col < right)
                e.col = uint16_t(e.col + n);
    }
    repairWide(x, x + n + 1, blank);
    repairWide(right - 1, right, blank);
}

void Row::deleteCells(int x, int n, int right, const TarvexVtCell &blank)
{
    right = std::min<int>(right, int(cells.size()));
    if (x < 0 || x >= right || n <= 0)
        return;
    n = std::min(n, right - x);
    if (!extras.empty()) {
        dropExtras(x, x + n);
        for (auto &e : extras)
            if (e.col >= x + n && e.col < right)
                e.col = uint16_t(e.col - n);
    }
    std::memmove(cells.data() + x, cells.data() + x + n, sizeof(TarvexVtCell) * size_t(right - x - n));
    std::fill(cells.begin() + (right - n), cells.begin() + right, blank);
    if (!isBlank(blank))
        wrote(right);
    repairWide(x, x + 1, blank);
    repairWide(right - n - 1, right - n + 1, blank);
}

void Row::copyRange(const Row &src, int from, int to)
{
    to = std::min<int>({to, int(cells.size()), int(src.cells.size())});
    from = std::max(from, 0);
    if (from >= to)
        return;
    std::copy(src.cells.begin() + from, src.cells.begin() + to, cells.begin() + from);
    wrote(to);
    dropExtras(from, to);
    for (const auto &e : src.extras)
        if (e.col >= from && e.col < to)
            extras.push_back(e);
}

// The cells it blanks held half of a wide character, so they lie inside the written extent.
void Row::repairWide(int from, int to, const TarvexVtCell &blank)
{
    const int cols = int(cells.size());
    from = std::max(from, 0);
    to = std::min(to, cols);
    for (int c = from; c < to; ++c) {
        const uint16_t w = wideOf(cells[c]);
        if (w == kWideTail && (c == 0 || wideOf(cells[c - 1]) != kWide)) {
            cells[c] = blank;
        } else if (w == kWide && (c + 1 >= cols || wideOf(cells[c + 1]) != kWideTail)) {
            cells[c] = blank;
            dropExtras(c, c + 1);
        }
    }
}

void Row::dropExtras(int from, int to)
{
    if (extras.empty())
        return;
    std::erase_if(extras, [&](const CellExtra &e) { return e.col >= from && e.col < to; });
}

const CellExtra *Row::extraAt(int col) const
{
    for (const auto &e : extras)
        if (e.col == col)
            return &e;
    return nullptr;
}

CellExtra *Row::extraAt(int col)
{
    for (auto &e : extras)
        if (e.col == col)
            return &e;
    return nullptr;
}

std::vector<Row> &Screen::ordered()
{
    std::rotate(_rows.begin(), _rows.begin() + long(_base), _rows.end());
    _base = 0;
    return _rows;
}

void Screen::resize(uint16_t cols, uint16_t rowCount, const TarvexVtCell &blank)
{
    auto &rows = ordered();
    rows.resize(rowCount);
    for (auto &row : rows) {
        if (row.cells.size() != cols) {
            const size_t old = row.cells.size();
            row.cells.resize(cols, blank);
            if (cols > old && !isBlank(blank))
                row.wrote(cols);
            row.written = uint16_t(std::min<size_t>(row.written, cols));
            if (cols < old) {
                row.dropExtras(cols, 0xFFFF);
                row.repairWide(cols - 1, cols, blank);
            }
            row.wrap = false;
        }
    }
}

} // namespace tarvex::vt

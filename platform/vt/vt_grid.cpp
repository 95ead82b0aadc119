#include "vt_grid.h"

#include <algorithm>

namespace tarvex::vt {

void Row::reset(uint16_t cols, const TarvexVtCell &blank)
{
    cells.assign(cols, blank);
    extras.clear();
    wrap = false;
}

void Row::fill(int from, int to, const TarvexVtCell &blank)
{
    to = std::min<int>(to, static_cast<int>(cells.size()));
    for (int c = std::max(from, 0); c < to; ++c)
        cells[c] = blank;
    dropExtras(from, to);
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

void Scrollback::push(Row &row)
{
    if (_capacity == 0)
        return;
    // Trailing blanks cost memory for nothing once a line is history.
    size_t used = row.cells.size();
    while (used > 0 && row.cells[used - 1].codepoint == 0 && row.cells[used - 1].bg == 0
           && row.cells[used - 1].flags == 0)
        --used;
    if (_ring.size() < _capacity && _count == _ring.size()) {
        _ring.emplace_back();
        std::swap(_ring.back(), row);
        _ring.back().cells.resize(used);
        ++_count;
        return;
    }
    size_t slot;
    if (_count < _ring.size()) {
        slot = (_start + _count) % _ring.size();
        ++_count;
    } else {
        slot = _start;
        _start = (_start + 1) % _ring.size();
    }
    std::swap(_ring[slot], row);
    _ring[slot].cells.resize(used);
}

bool Scrollback::popNewest(Row &row)
{
    if (_count == 0)
        return false;
    size_t slot = (_start + _count - 1) % _ring.size();
    std::swap(_ring[slot], row);
    --_count;
    return true;
}

void Scrollback::clear()
{
    _ring.clear();
    _start = 0;
    _count = 0;
}

void Screen::resize(uint16_t cols, uint16_t rowCount, const TarvexVtCell &blank)
{
    rows.resize(rowCount);
    for (auto &row : rows) {
        if (row.cells.size() != cols) {
            size_t old = row.cells.size();
            row.cells.resize(cols, blank);
            if (cols < old)
                row.dropExtras(cols, 0xFFFF);
            row.wrap = false;
        }
    }
}

} // namespace tarvex::vt

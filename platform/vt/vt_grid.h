// The cell grid of one screen and the scrollback ring: rows are moved, never copied,
// when the screen scrolls.
#pragma once

#include "tarvex_vt.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tarvex::vt {

// Combining marks that follow the base code point of a cell.
struct CellExtra {
    uint16_t col;
    std::u32string marks;
};

struct Row {
    std::vector<TarvexVtCell> cells;
    std::vector<CellExtra> extras;
    uint64_t changed = 0; // terminal generation of the last change
    bool wrap = false;    // text runs on into the next row

    void reset(uint16_t cols, const TarvexVtCell &blank);
    void fill(int from, int to, const TarvexVtCell &blank);
    void dropExtras(int from, int to);
    const CellExtra *extraAt(int col) const;
};

// Lines that left the top of the primary screen, oldest first.
class Scrollback {
public:
    explicit Scrollback(size_t capacity) : _capacity(capacity) {}
    size_t size() const { return _count; }
    size_t capacity() const { return _capacity; }
    // Takes the row's storage; hands back storage to reuse for a new screen row.
    void push(Row &row);
    // Line i, 0 being the oldest kept.
    const Row &at(size_t i) const { return _ring[(_start + i) % _ring.size()]; }
    // Removes the newest line into row (used when the screen grows again).
    bool popNewest(Row &row);
    void clear();

private:
    size_t _capacity;
    std::vector<Row> _ring;
    size_t _start = 0;
    size_t _count = 0;
};

struct Screen {
    std::vector<Row> rows;
    void resize(uint16_t cols, uint16_t rows, const TarvexVtCell &blank);
};

} // namespace tarvex::vt

// Lines that left the top of the primary screen, oldest first, packed: a byte per plain
// ASCII cell, style and wide characters as tokens only where they change, trailing blanks gone.
#pragma once

#include "vt_grid.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tarvex::vt {

class Scrollback {
public:
    explicit Scrollback(size_t capacity) : _capacity(capacity) {}
    size_t size() const { return _count; }
    size_t capacity() const { return _capacity; }
    // Lines that left the oldest end (evicted, cleared) since the start: with size() it
    // numbers every line the same way for as long as it exists.
    uint64_t dropped() const { return _dropped; }
    // Keeps a packed copy of the row; the oldest line goes when the ring is full.
    void push(const Row &row);
    // Line i (0 the oldest) as a row of cols cells.
    void load(size_t i, Row &out, uint16_t cols) const;
    bool wrapped(size_t i) const { return line(i).wrap; }
    // Removes the newest line into row (used when the screen grows again).
    bool popNewest(Row &row, uint16_t cols);
    void clear();

private:
    struct Line {
        std::unique_ptr<uint8_t[]> bytes;
        uint32_t size = 0;
        uint32_t capacity = 0;
        bool wrap = false;
        uint8_t semantic = 0;
    };
    const Line &line(size_t i) const { return _ring[(_start + i) % _ring.size()]; }

    size_t _capacity;
    std::vector<uint8_t> _scratch; // the line being packed
    std::vector<Line> _ring;
    size_t _start = 0;
    size_t _count = 0;
    uint64_t _dropped = 0;
};

} // namespace tarvex::vt

// Lines that left the top of the primary screen, oldest first. Each logical line (rows
// joined by soft wraps) is kept whole and packed: a byte per plain ASCII cell, style and wide
// characters as tokens only where they change, trailing blanks gone. Rows exist only as the
// layout of those lines at the current width, so a narrower window changes where lines
// break, never how many lines are kept.
#pragma once

#include "vt_grid.h"
#include "vt_ring.h"

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

namespace tarvex::vt {

class Scrollback {
public:
    Scrollback(size_t capacity, uint16_t cols) : _capacity(capacity), _width(cols), _lines(capacity) {}
    // Rows at the current width.
    size_t size() const { return _lines.empty() ? 0 : size_t(_lines.back().first + _lines.back().rows - _base); }
    // Logical lines kept at most.
    size_t capacity() const { return _capacity; }
    size_t lines() const { return _lines.size(); }
    // Rows that left the oldest end (evicted, cleared) since the start: with size() it
    // numbers every row the same way for as long as it exists and the width stays.
    uint64_t dropped() const { return _base; }
    // Adds a row of the current width: it runs on the newest line if that one wrapped.
    void push(const Row &row);
    // Row i (0 the oldest) at the current width.
    void load(size_t i, Row &out, uint16_t cols) const;
    bool wrapped(size_t i) const;
    // Rows of the newest line when it runs on onto the screen (0 if it ended).
    size_t openRows() const { return !_lines.empty() && _lines.back().open ? _lines.back().rows : 0; }
    // Removes the newest n rows (all there are, if fewer) and appends them to out, oldest first.
    void popNewest(size_t n, std::vector<Row> &out);
    // Lays every line out at a new width: only where rows break changes.
    void setWidth(uint16_t cols);
    void clear();

    struct Pen {
        uint32_t fg = 0, bg = 0;
        uint16_t flags = 0, extra = 0;
        bool operator==(const Pen &) const = default;
    };

private:
    struct Line {
        uint8_t *data = nullptr; // its packed bytes, in a block
        uint64_t first = 0; // number of its first row
        uint32_t size = 0;
        uint32_t cells = 0;
        uint32_t rows = 1;  // at the current width
        uint32_t x = 0;     // column after its last cell in its last row
        bool open = false;  // runs on into the next row pushed
        bool wide = false;  // holds wide characters: its layout needs a walk
        uint8_t semantic = 0;
    };
    const Line &lineOf(size_t i, uint32_t &row) const;
    // A slot for a new line after `newest` (the oldest line's, when the ring is full), its
    // bytes to follow the last block's.
    Line &startLine(Line *newest, uint8_t semantic);
    // A slot taken for a new line, its bytes to follow the last block's.
    void initLine(Line &l, uint64_t first, uint8_t semantic);
    // push but for its most common case.
    void pushRow(const Row &row);
    void layout(Line &l) const;
    // Records the packed bytes of a line of its own just written at the last block's end.
    void place(Line &l, const Row &row, size_t count, size_t bytes, uint32_t cells, bool wide);
#ifndef NDEBUG
    // The bytes the text path wrote for the row are the ones it packs into.
    void checkTokens(const Row &row, size_t count, const uint8_t *bytes) const;
#endif
    // Rows [from, to) of line l.
    void decode(const Line &l, uint32_t from, uint32_t to, Row *out, uint16_t cols) const;
    void evict();
    // Lines' bytes, oldest first, in blocks that no line straddles: lines come and go at the
    // ends only, so a block goes once its last line has left, and no line allocates.
    struct Block {
        std::unique_ptr<uint8_t[]> data;
        size_t capacity = 0, used = 0, lines = 0;
    };
    // Bytes at the end of the newest line.
    void append(Line &l, const uint8_t *from, size_t n);
    void newBlock(size_t need);
    // The bytes of the oldest or the newest line go; the line itself is the caller's to drop.
    void releaseOldest(const Line &l);
    void releaseNewest(const Line &l);
    void dropFrontBlock(); // the first block, now empty

    size_t _capacity;
    uint16_t _width;
    size_t _bytes = 0;
    uint64_t _base = 0;
    std::vector<uint8_t> _scratch; // the row being packed
    Pen _openPen; // the style at the end of the newest line's bytes, while it is open
    std::deque<Block> _blocks;
    Block *_first = nullptr, *_last = nullptr; // its ends, kept (a deque's ends take a few steps)
    Block _spare; // the last block emptied, for the next one
    Ring<Line> _lines; // oldest first
};

} // namespace tarvex::vt

// The history's packed form of a line (vt_scrollback.cpp packs and reads it), and a row's own
// copy of it that the text path writes as it appends cells.
#pragma once

#include "tarvex_vt.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace tarvex::vt {

// Tokens: a byte below 0x80 is an ASCII cell in the current style. Above:
enum : uint8_t {
    kStyle = 0x80,  // the style of the cells that follow (writeStyle)
    kCode = 0x81,   // a code point (varint) in a narrow cell
    kWideCode = 0x82, // a code point (varint) in a wide cell and its tail
    kMarks = 0x83,  // a count byte, code points (three bytes each): marks of the cell before
    kBlanks = 0x84, // count (varint) of empty cells
    kHead = 0x85,   // an empty cell that wraps a wide character to the next line
    kFgRgb = 0x86,  // three bytes: a truecolour foreground, the rest of the style as it was
    // A code point below kShortLimit in three bytes: the token carries its top five bits,
    // two bytes follow. Narrow cells start at kShortCode, wide ones (and their tails) at kShortWide.
    kShortCode = 0xA0,
    kShortWide = 0xC0,
};
constexpr uint32_t kShortLimit = 0x200000;

// The most one cell can take: a style and a code point (or a run of blanks); with marks,
// those too.
constexpr size_t kMaxCellBytes = 2 + 12 + 1 + 5;

// A style: a byte telling which of fg, bg, flags and extra are not zero, then those as they
// are (4, 4, 2, 2 bytes). `style` is a cell's second word: bg, flags, extra. Written without a
// test per field: each is copied, and the end moves past it only when it counts.
[[gnu::always_inline]] inline uint8_t *writeStyle(uint8_t *out, uint32_t fg, uint64_t style)
{
    const uint32_t bg = uint32_t(style);
    const uint16_t flags = uint16_t(style >> 32), extra = uint16_t(style >> 48);
    const unsigned hasFg = fg != 0, hasBg = bg != 0, hasFlags = flags != 0, hasExtra = extra != 0;
    *out++ = uint8_t(hasFg | hasBg << 1 | hasFlags << 2 | hasExtra << 3);
    std::memcpy(out, &fg, 4);
    out += 4 * hasFg;
    std::memcpy(out, &bg, 4);
    out += 4 * hasBg;
    std::memcpy(out, &flags, 2);
    out += 2 * hasFlags;
    std::memcpy(out, &extra, 2);
    return out + 2 * hasExtra;
}

// The token that takes the cells after it from style (fg, style) to (f, s), which become the
// current one: a new truecolour alone (a coloured word) in four bytes, the default pen in two.
// Writes up to 14 bytes.
[[gnu::always_inline]] inline uint8_t *putPen(uint8_t *o, uint32_t f, uint64_t s, uint32_t &fg, uint64_t &style)
{
    if (s == style && (f & 0xFF000000u) == TARVEX_VT_COLOR_RGB) {
        const uint32_t token = kFgRgb | f << 8;
        std::memcpy(o, &token, 4);
        o += 4;
    } else if (!(f | s)) {
        o[0] = kStyle;
        o[1] = 0;
        o += 2;
    } else {
        *o++ = kStyle;
        o = writeStyle(o, f, s);
    }
    fg = f;
    style = s;
    return o;
}

// The token of a code point below kShortLimit, in the low three bytes (stored as four).
inline uint32_t shortToken(uint32_t cp, bool wide)
{
    return (wide ? kShortWide : kShortCode) | cp >> 16 | (cp & 0xFFFF) << 8;
}

// Copies n bytes, reading none past from + n: short runs without a call.
[[gnu::always_inline]] inline void copyBytes(uint8_t *to, const uint8_t *from, size_t n)
{
    if (n >= 8 && n <= 16) {
        uint64_t a, b;
        std::memcpy(&a, from, 8);
        std::memcpy(&b, from + n - 8, 8);
        std::memcpy(to, &a, 8);
        std::memcpy(to + n - 8, &b, 8);
    } else if (n >= 4 && n < 8) {
        uint32_t a, b;
        std::memcpy(&a, from, 4);
        std::memcpy(&b, from + n - 4, 4);
        std::memcpy(to, &a, 4);
        std::memcpy(to + n - 4, &b, 4);
    } else if (n < 4) {
        if (n > 0) {
            // (One to three bytes: the first, the middle and the last cover them.)
            const uint8_t a = from[0], b = from[n / 2], c = from[n - 1];
            to[0] = a;
            to[n / 2] = b;
            to[n - 1] = c;
        }
    } else {
        std::memcpy(to, from, n);
    }
}

// A row's cells [0, cells) packed as the history packs them, written while the row is only
// appended to, left to right, from empty: the history copies these bytes instead of packing
// the row. Anything else that changes the row makes them stale until it is emptied again.
struct RowTokens {
    std::vector<uint8_t> bytes; // room(roomCols) long
    uint32_t size = 0;
    uint16_t cells = 0;
    uint16_t roomCols = 0;
    bool valid = false;
    bool wide = false; // a wide character among them
    uint32_t fg = 0;   // the style they end in (a cell's fg and second word)
    uint64_t style = 0;

    // The most a cell takes here: a style (14 bytes) and a character (3). A row's room holds
    // every cell at that, slack for 16-byte stores past the end, and some marks: those that
    // do not fit in what is left make the tokens stale (see marksFit).
    static constexpr size_t kCellMost = 14 + 3;
    static size_t room(size_t cols) { return cols * kCellMost + 32 + 64; }
    // Whether a mark (and its count, if first) fits, with every cell from col on at its largest.
    bool marksFit(size_t cols, int col) const
    {
        return size + 5 + (cols - size_t(col)) * kCellMost + 32 <= bytes.size();
    }
};

} // namespace tarvex::vt

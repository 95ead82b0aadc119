#include "vt_scrollback.h"

#include <algorithm>
#include <cstring>

namespace tarvex::vt {

namespace {

// Tokens: a byte below 0x80 is an ASCII cell in the current style. Above:
enum : uint8_t {
    kStyle = 0x80,  // fg, bg, flags, extra (varints): the style of the cells that follow
    kCode = 0x81,   // a code point (varint) in a narrow cell
    kWideCode = 0x82, // a code point (varint) in a wide cell and its tail
    kMarks = 0x83,  // count, code points (varints): marks of the cell before
    kBlanks = 0x84, // count (varint) of empty cells
    kHead = 0x85,   // an empty cell that wraps a wide character to the next line
};

constexpr uint16_t kStyleFlagsMask = uint16_t(~(kWideBits | TARVEX_VT_FLAG_GRAPHEME));

// The most one cell can take: a style, a code point and its marks.
constexpr size_t kMaxCellBytes = 1 + 4 * 5 + 1 + 5 + 2 + kMaxMarks * 5;

uint8_t *putVarint(uint8_t *out, uint32_t v)
{
    while (v >= 0x80) {
        *out++ = uint8_t(v | 0x80);
        v >>= 7;
    }
    *out++ = uint8_t(v);
    return out;
}

uint32_t getVarint(const uint8_t *&p, const uint8_t *end)
{
    uint32_t v = 0;
    for (int shift = 0; p < end && shift < 35; shift += 7) {
        const uint8_t b = *p++;
        v |= uint32_t(b & 0x7F) << shift;
        if (!(b & 0x80))
            break;
    }
    return v;
}

struct Style {
    uint32_t fg = 0, bg = 0;
    uint16_t flags = 0, extra = 0;
    bool operator==(const Style &) const = default;
};

Style styleOf(const TarvexVtCell &c) { return {c.fg, c.bg, uint16_t(c.flags & kStyleFlagsMask), c.extra}; }


// Packs the row into buffer (grown to hold the worst case); answers the bytes used.
size_t encode(const Row &row, std::vector<uint8_t> &buffer)
{
    const auto &cells = row.cells;
    const size_t used = row.used();
    if (buffer.size() < used * kMaxCellBytes)
        buffer.resize(used * kMaxCellBytes);
    uint8_t *out = buffer.data();
    Style style;
    auto putStyle = [&](const Style &s) {
        *out++ = kStyle;
        out = putVarint(putVarint(putVarint(putVarint(out, s.fg), s.bg), s.flags), s.extra);
        style = s;
    };
    for (size_t x = 0; x < used; ++x) {
        const TarvexVtCell &c = cells[x];
        const uint16_t wide = wideOf(c);
        if (wide == kWideTail)
            continue; // implied by the wide cell before it
        if (wide == kWideHead && !c.codepoint) {
            const Style s = styleOf(c); // the line's background goes on under it
            if (!(s == style))
                putStyle(s);
            *out++ = kHead;
            continue;
        }
        if (isBlank(c)) {
            size_t run = 1;
            while (x + run < used && isBlank(cells[x + run]))
                ++run;
            if (!(style == Style{}))
                putStyle(Style{});
            *out++ = kBlanks;
            out = putVarint(out, uint32_t(run));
            x += run - 1;
            continue;
        }
        const Style s = styleOf(c);
        if (!(s == style))
            putStyle(s);
        if (wide == kWide) {
            *out++ = kWideCode;
            out = putVarint(out, c.codepoint);
        } else if (c.codepoint > 0 && c.codepoint < 0x80) {
            *out++ = uint8_t(c.codepoint);
        } else {
            *out++ = kCode;
            out = putVarint(out, c.codepoint);
        }
        if (c.flags & TARVEX_VT_FLAG_GRAPHEME)
            if (const CellExtra *e = row.extraAt(int(x))) {
                const size_t n = std::min(e->marks.size(), kMaxMarks);
                *out++ = kMarks;
                out = putVarint(out, uint32_t(n));
                for (size_t i = 0; i < n; ++i)
                    out = putVarint(out, uint32_t(e->marks[i]));
            }
    }
    return size_t(out - buffer.data());
}

void decode(const uint8_t *p, const uint8_t *end, Row &row, uint16_t cols)
{
    row.reset(cols, TarvexVtCell{});
    TarvexVtCell pen{};
    int x = 0;
    int lastCell = -1; // where marks that follow belong
    auto put = [&](const TarvexVtCell &c) {
        if (x < cols)
            row.set(x, c);
        ++x;
    };
    while (p < end) {
        const uint8_t t = *p++;
        if (t < 0x80) {
            TarvexVtCell c = pen;
            c.codepoint = t;
            lastCell = x;
            put(c);
            continue;
        }
        switch (t) {
        case kStyle:
            pen.fg = getVarint(p, end);
            pen.bg = getVarint(p, end);
            pen.flags = uint16_t(getVarint(p, end));
            pen.extra = uint16_t(getVarint(p, end));
            break;
        case kCode: {
            TarvexVtCell c = pen;
            c.codepoint = getVarint(p, end);
            lastCell = x;
            put(c);
            break;
        }
        case kWideCode: {
            TarvexVtCell c = pen;
            c.codepoint = getVarint(p, end);
            c.flags |= kWide;
            if (cols == 1) {
                lastCell = x;
                put(c); // one column holds the left half alone
                break;
            }
            if (x + 1 >= cols) {
                ++x; // a narrower row cannot hold it; the reflow never asks for that
                break;
            }
            lastCell = x;
            put(c);
            TarvexVtCell tail = pen;
            tail.flags |= kWideTail;
            put(tail);
            break;
        }
        case kMarks: {
            const uint32_t n = std::min<uint32_t>(getVarint(p, end), kMaxMarks);
            CellExtra e{uint16_t(std::max(lastCell, 0)), {}};
            for (uint32_t i = 0; i < n && p < end; ++i)
                e.marks.push_back(char32_t(getVarint(p, end)));
            if (lastCell >= 0 && lastCell < cols) {
                row.cells[e.col].flags |= TARVEX_VT_FLAG_GRAPHEME;
                row.extras.push_back(std::move(e));
            }
            break;
        }
        case kBlanks: x += int(getVarint(p, end)); break;
        case kHead: {
            TarvexVtCell c = pen;
            c.flags |= kWideHead;
            put(c);
            break;
        }
        default: return;
        }
    }
}

} // namespace

void Scrollback::push(const Row &row)
{
    if (_capacity == 0) {
        ++_dropped;
        return;
    }
    const auto size = uint32_t(encode(row, _scratch));
    size_t slot;
    if (_ring.size() < _capacity && _count == _ring.size()) {
        _ring.emplace_back();
        slot = _ring.size() - 1;
        ++_count;
    } else if (_count < _ring.size()) {
        slot = (_start + _count) % _ring.size();
        ++_count;
    } else {
        slot = _start;
        _start = (_start + 1) % _ring.size();
        ++_dropped;
    }
    Line &l = _ring[slot];
    // The evicted line's buffer is reused when it fits without wasting much; sizes are
    // rounded up so that lines of about the same length can take each other's place.
    if (l.capacity < size || l.capacity > 2 * size + 64) {
        const uint32_t rounded = (size + 31) & ~31u;
        l.bytes.reset(new uint8_t[rounded]);
        l.capacity = rounded;
    }
    if (size)
        std::memcpy(l.bytes.get(), _scratch.data(), size);
    l.size = size;
    l.wrap = row.wrap;
    l.semantic = row.semantic;
}

void Scrollback::load(size_t i, Row &out, uint16_t cols) const
{
    const Line &l = line(i);
    decode(l.bytes.get(), l.bytes.get() + l.size, out, cols);
    out.wrap = l.wrap;
    out.semantic = l.semantic;
    out.changed = 0;
}

bool Scrollback::popNewest(Row &row, uint16_t cols)
{
    if (_count == 0)
        return false;
    load(_count - 1, row, cols);
    _ring[(_start + _count - 1) % _ring.size()] = Line{};
    --_count;
    return true;
}

void Scrollback::clear()
{
    _dropped += _count;
    _ring.clear();
    _ring.shrink_to_fit();
    _start = 0;
    _count = 0;
}

} // namespace tarvex::vt

#include "vt_scrollback.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstring>

namespace tarvex::vt {

namespace {

constexpr uint16_t kStyleFlagsMask = uint16_t(~(kWideBits | TARVEX_VT_FLAG_GRAPHEME));

constexpr size_t kMaxMarksBytes = 2 + kMaxMarks * 3 + 1;

// Reads a style written by writeStyle; p ends after it (or at end, if it was cut).
Scrollback::Pen readStyle(const uint8_t *&p, const uint8_t *end)
{
    Scrollback::Pen s;
    const uint8_t present = p < end ? *p++ : 0;
    auto field = [&](int bit, auto &value) {
        if (present & bit && size_t(end - p) >= sizeof value) {
            std::memcpy(&value, p, sizeof value);
            p += sizeof value;
        }
    };
    field(1, s.fg);
    field(2, s.bg);
    field(4, s.flags);
    field(8, s.extra);
    return s;
}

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

using Pen = Scrollback::Pen;

// The code point of a kShortCode or kShortWide token t; p ends after it.
uint32_t getShort(uint8_t t, const uint8_t *&p, const uint8_t *end)
{
    if (end - p < 2) {
        p = end;
        return 0;
    }
    const uint32_t cp = uint32_t(t & 0x1F) << 16 | uint32_t(p[0]) | uint32_t(p[1]) << 8;
    p += 2;
    return cp;
}

Pen styleOf(const TarvexVtCell &c) { return {c.fg, c.bg, uint16_t(c.flags & kStyleFlagsMask), c.extra}; }

// A line's longest run; longer output goes on as a new line, so one endless line cannot
// hold the whole budget.
constexpr uint32_t kMaxLineCells = 65535;
// Bytes the history may hold per line it keeps, on average.
constexpr size_t kBytesPerLine = 4096;

// Where the next cell of a line goes at a width: the rule the screen wraps by (a wide
// character that does not fit starts the next row; at one column it keeps its width alone).
struct Layout {
    uint32_t rows = 1, x = 0;
    uint16_t cols;
    // Answers whether the cell starts a new row.
    bool place(bool wide)
    {
        const uint32_t span = wide ? std::min<uint32_t>(2, cols) : 1;
        const bool wrap = x + span > cols;
        if (wrap) {
            ++rows;
            x = 0;
        }
        x += span;
        return wrap;
    }
    void blanks(uint32_t n)
    {
        if (x + n <= cols) { // most often: they fit in the row
            x += n;
            return;
        }
        while (n > 0) {
            if (x >= cols) {
                ++rows;
                x = 0;
            }
            const uint32_t take = std::min<uint32_t>(n, cols - x);
            x += take;
            n -= take;
        }
    }
};

struct Packed {
    size_t bytes = 0;
    uint32_t cells = 0;
    bool wide = false;
};

// The most the first `count` cells of the row can pack into.
size_t worstBytes(const Row &row, size_t count)
{
    return count * kMaxCellBytes + (row.extras.empty() ? 0 : row.extras.size() * kMaxMarksBytes);
}

// Packs cells from c on of the first `count` cells of the row after the bytes [out, o),
// going on from style `endPen`. (Out of line: inlined, its registers crowd out the push.)
[[gnu::noinline]] Packed encodeFrom(const Row &row, const TarvexVtCell *c, size_t count, Pen &endPen,
                                    uint8_t *const out, uint8_t *o)
{
    // A cell is compared as the two words it is: the code point and fg, then bg, flags and
    // extra; the pen is kept the same way, in locals (a byte stored through `o` could
    // otherwise be any of them).
    static_assert(sizeof(TarvexVtCell) == 16 && offsetof(TarvexVtCell, fg) == 4 && offsetof(TarvexVtCell, bg) == 8
                  && offsetof(TarvexVtCell, flags) == 12 && offsetof(TarvexVtCell, extra) == 14);
    constexpr uint64_t kCellBits = uint64_t(kWideBits | TARVEX_VT_FLAG_GRAPHEME) << 32;
    uint32_t fg = endPen.fg;
    uint64_t style = uint64_t(endPen.bg) | uint64_t(endPen.flags) << 32 | uint64_t(endPen.extra) << 48;
    auto setPen = [&](uint32_t f, uint64_t s) { o = putPen(o, f, s, fg, style); };
    // Marks are looked up in step with the cells when the row holds them in column order.
    const CellExtra *nextExtra = row.extras.data();
    const CellExtra *const extrasEnd = nextExtra + row.extras.size();
    const bool extrasInOrder = std::is_sorted(nextExtra, extrasEnd, [](const CellExtra &a, const CellExtra &b) {
        return a.col < b.col;
    });
    auto putMarks = [&](size_t x) {
        const CellExtra *e = nullptr;
        if (extrasInOrder) {
            while (nextExtra != extrasEnd && nextExtra->col < x)
                ++nextExtra;
            if (nextExtra != extrasEnd && nextExtra->col == x)
                e = nextExtra;
        } else {
            e = row.extraAt(int(x));
        }
        if (e) {
            const size_t n = std::min(e->marks.size(), kMaxMarks);
            *o++ = kMarks;
            *o++ = uint8_t(n);
            // Code points are U+10FFFF at most (the parser makes anything else U+FFFD).
            for (size_t i = 0; i < n; ++i) {
                const uint32_t mark = uint32_t(e->marks[i]);
                std::memcpy(o, &mark, 4);
                o += 3;
            }
        }
    };
    const TarvexVtCell *const data = row.cells.data();
    const TarvexVtCell *const stop = data + count;
    // Cells taken less cells counted: a tail alone counts none, a wide cell without one two.
    int32_t uncounted = 0;
    bool wide = false;
    while (c != stop) {
        // A run of ASCII in the current style (most of any text) in a loop of its own. The
        // first word less fg and one is below 0x7F exactly when fg is the pen's and the code
        // point is 1 to 0x7F (any other fg leaves at least 2^32 - 1, or wraps).
        const uint64_t asciiBase = (uint64_t(fg) << 32) + 1;
        for (; c != stop; ++c) {
            uint64_t w[2];
            std::memcpy(w, c, sizeof w);
            if (w[1] != style || w[0] - asciiBase >= 0x7F) [[unlikely]]
                break;
            *o++ = uint8_t(w[0]);
        }
        if (c == stop)
            break;
        uint64_t w[2];
        std::memcpy(w, c, sizeof w);
        const uint32_t cp = uint32_t(w[0]);
        if (!(w[1] & kCellBits) && cp - 1 < 0x7F) {
            // ASCII in a new style (a coloured word): the run goes on after it.
            setPen(uint32_t(w[0] >> 32), w[1]);
            *o++ = uint8_t(cp);
            ++c;
            continue;
        }
        const uint16_t kind = uint16_t((w[1] & kCellBits) >> 32);
        const bool isWide = (kind & kWideBits) == kWide;
        // Any other cell with text, wide with its tail after it or narrow, marks or not, in
        // three bytes (one for ASCII) after its style if that changed.
        if (cp - 1 < kShortLimit - 1 && (isWide ? c + 1 != stop && wideOf(c[1]) == kWideTail : !(kind & kWideBits)))
            [[likely]] {
            const uint64_t cellStyle = w[1] & ~kCellBits;
            if (cellStyle != style || uint32_t(w[0] >> 32) != fg)
                setPen(uint32_t(w[0] >> 32), cellStyle);
            if (!isWide && cp < 0x80) {
                *o++ = uint8_t(cp);
            } else {
                const uint32_t token = (isWide ? kShortWide : kShortCode) | cp >> 16 | (cp & 0xFFFF) << 8;
                std::memcpy(o, &token, 4);
                o += 3;
            }
            if (kind & TARVEX_VT_FLAG_GRAPHEME)
                putMarks(size_t(c - data));
            wide = wide || isWide;
            c += isWide ? 2 : 1;
            if (kind == kWide) {
                // More wide characters alone in their cells in this style (CJK text) go on
                // in a loop of their own.
                const uint64_t wideStyle = style | uint64_t(kWide) << 32;
                for (; stop - c >= 2; c += 2) {
                    uint64_t h[2];
                    std::memcpy(h, c, sizeof h);
                    const uint32_t next = uint32_t(h[0]);
                    if (h[1] != wideStyle || uint32_t(h[0] >> 32) != fg || next - 1 >= kShortLimit - 1
                        || wideOf(c[1]) != kWideTail)
                        break;
                    const uint32_t token = kShortWide | next >> 16 | (next & 0xFFFF) << 8;
                    std::memcpy(o, &token, 4);
                    o += 3;
                }
            }
            continue;
        }
        const Pen s = styleOf(*c);
        const uint32_t sFg = s.fg;
        const uint64_t sStyle = uint64_t(s.bg) | uint64_t(s.flags) << 32 | uint64_t(s.extra) << 48;
        const uint16_t half = wideOf(*c);
        if (half == kWideTail) {
            ++c; // implied by the wide cell before it
            --uncounted;
            continue;
        }
        if (half == kWideHead && !cp) {
            if (sStyle != style || sFg != fg) // the line's background goes on under it
                setPen(sFg, sStyle);
            *o++ = kHead;
            wide = true;
            ++c;
            continue;
        }
        if (isBlank(*c)) {
            const TarvexVtCell *end = c + 1;
            while (end != stop && isBlank(*end))
                ++end;
            if (style != 0 || fg != 0)
                setPen(0, 0);
            *o++ = kBlanks;
            o = putVarint(o, uint32_t(end - c));
            c = end;
            continue;
        }
        if (sStyle != style || sFg != fg)
            setPen(sFg, sStyle);
        *o++ = half == kWide ? kWideCode : kCode;
        o = putVarint(o, cp);
        uncounted += half == kWide; // it counts two
        wide = wide || half == kWide;
        if (c->flags & TARVEX_VT_FLAG_GRAPHEME)
            putMarks(size_t(c - data));
        ++c;
    }
    Packed packed;
    packed.cells = uint32_t(int64_t(count) + uncounted);
    packed.bytes = size_t(o - out);
    packed.wide = wide;
    endPen = {fg, uint32_t(style), uint16_t(style >> 32), uint16_t(style >> 48)};
    return packed;
}

// Packs the first `count` cells of the row at out (room for worstBytes), going on from
// style `endPen`. Plain text in the default style, all that most rows hold, is taken first
// without the general loop's state.
inline Packed encode(const Row &row, size_t count, Pen &endPen, uint8_t *const out)
{
    const TarvexVtCell *c = row.cells.data();
    const TarvexVtCell *const stop = c + count;
    uint8_t *o = out;
    if (endPen == Pen{}) {
        for (; c != stop; ++c) {
            uint64_t w[2];
            std::memcpy(w, c, sizeof w);
            if (w[1] || w[0] - 1 >= 0x7F)
                break;
            *o++ = uint8_t(w[0]);
        }
        if (c == stop)
            return {size_t(o - out), uint32_t(count), false};
    }
    return encodeFrom(row, c, count, endPen, out, o);
}

// A row's history bytes at to: a short row (32 bytes at most) in two 16-byte copies, which
// both sides have room for past its end.
[[gnu::always_inline]] inline void copyTokens(uint8_t *to, const RowTokens &tokens)
{
    if (tokens.size <= 32) {
        std::memcpy(to, tokens.bytes.data(), 16);
        std::memcpy(to + 16, tokens.bytes.data() + 16, 16);
    } else {
        std::memcpy(to, tokens.bytes.data(), tokens.size);
    }
}

// The cells a row adds to its line: a wrapped row all of them but the empty head a wide
// character that did not fit left at its end.
size_t cellsToKeep(const Row &row)
{
    if (!row.wrap)
        return row.used();
    size_t n = row.cells.size();
    if (n > 0 && wideOf(row.cells[n - 1]) == kWideHead && !row.cells[n - 1].codepoint)
        --n;
    return n;
}

} // namespace

[[gnu::always_inline]] inline Scrollback::Line &Scrollback::startLine(Line *newest, uint8_t semantic)
{
    const uint64_t first = newest ? newest->first + newest->rows : _base;
    if (newest)
        newest->open = false;
    Line *l;
    if (_lines.full()) {
        // The oldest line leaves for this one, which takes over its slot.
        Line &oldest = _lines.front();
        _base += oldest.rows;
        releaseOldest(oldest);
        l = &_lines.rotate();
    } else {
        l = &_lines.push_back();
    }
    if (!_last) [[unlikely]]
        newBlock(0);
    initLine(*l, first, semantic);
    return *l;
}

[[gnu::always_inline]] inline void Scrollback::initLine(Line &l, uint64_t first, uint8_t semantic)
{
    Block &last = *_last;
    l.data = last.data.get() + last.used;
    l.size = 0;
    ++last.lines;
    l.first = first;
    l.cells = 0;
    l.rows = 1;
    l.x = 0;
    l.open = false;
    l.wide = false;
    l.semantic = semantic;
}

// The bytes of a line of its own at the end of the last block: its size and layout.
[[gnu::always_inline]] inline void Scrollback::place(Line &l, const Row &row, size_t count, size_t bytes,
                                                    uint32_t cells, bool wide)
{
    Layout layout{1, 0, _width};
    if (!wide || (_width >= 2 && cells <= _width)) {
        layout.blanks(cells);
    } else {
        for (size_t x = 0; x < count; ++x)
            if (wideOf(row.cells[x]) != kWideTail)
                layout.place(wideOf(row.cells[x]) == kWide);
    }
    _last->used += bytes;
    l.size = uint32_t(bytes);
    _bytes += bytes;
    l.cells = cells;
    l.wide = wide;
    l.rows = layout.rows;
    l.x = layout.x;
    if (_bytes > _capacity * kBytesPerLine)
        evict();
}

#ifndef NDEBUG
void Scrollback::checkTokens(const Row &row, size_t count, const uint8_t *bytes) const
{
    std::vector<uint8_t> packed(worstBytes(row, count));
    Pen pen{};
    const Packed p = encode(row, count, pen, packed.data());
    assert(p.bytes == row.tokens.size && p.cells == count && p.wide == row.tokens.wide
           && (p.bytes == 0 || std::memcmp(packed.data(), bytes, p.bytes) == 0) && "a row's tokens differ from its packed cells");
}
#endif

void Scrollback::push(const Row &row)
{
    // Most rows in a full history: a line of its own whose history bytes the text paths wrote
    // (32 at most), the oldest line leaving a block it shares. The slot and the bytes change
    // hands in a few steps, none of the general path's choices; the rest goes through pushRow.
    const RowTokens &tokens = row.tokens;
    if (tokens.valid && tokens.size <= 32 && !row.wrap && _lines.full() && _first->lines > 1
        && _last->capacity - _last->used >= 64) [[likely]] {
        Line &newest = _lines.back();
        const size_t count = row.used();
        if (!newest.open && tokens.cells == count) {
            const uint64_t first = newest.first + newest.rows;
            Line &oldest = _lines.front();
            _base += oldest.rows;
            _bytes -= oldest.size;
            --_first->lines; // (more remain: the block stays)
            Line &l = _lines.rotate();
            initLine(l, first, row.semantic);
            uint8_t *const to = _last->data.get() + _last->used;
            copyTokens(to, tokens);
#ifndef NDEBUG
            checkTokens(row, count, to);
#endif
            place(l, row, count, tokens.size, uint32_t(count), tokens.wide);
            return;
        }
    }
    pushRow(row);
}

void Scrollback::pushRow(const Row &row)
{
    if (_capacity == 0) {
        ++_base;
        return;
    }
    Line *newest = _lines.empty() ? nullptr : &_lines.back();
    if (!row.wrap && (!newest || !newest->open) && _last) [[likely]] {
        // A line of its own (most rows), packed straight into the last block when even its
        // worst case fits there.
        const size_t count = row.used();
        const RowTokens &tokens = row.tokens;
        if (tokens.valid && tokens.cells == count && _last->capacity - _last->used >= tokens.size + 32) {
            // Packed as the text path wrote it: its bytes are what encode would give. (A short
            // row in two 16-byte copies: the row's bytes have room past their end, the block too.)
            Line &l = startLine(newest, row.semantic);
            Block &b = *_last;
            uint8_t *const to = b.data.get() + b.used;
            copyTokens(to, tokens);
#ifndef NDEBUG
            checkTokens(row, count, to);
#endif
            place(l, row, count, tokens.size, uint32_t(count), tokens.wide);
            return;
        }
        if (_last->capacity - _last->used >= worstBytes(row, count)) {
            // The slot first: the oldest line leaving may empty the block, whose bytes then
            // start again at its front.
            Line &l = startLine(newest, row.semantic);
            Block &b = *_last;
            Pen pen{};
            const Packed packed = encode(row, count, pen, b.data.get() + b.used);
            place(l, row, count, packed.bytes, packed.cells, packed.wide);
            return;
        }
    }
    const size_t count = cellsToKeep(row);
    if (!newest || !newest->open || newest->cells + count > kMaxLineCells) {
        newest = &startLine(newest, row.semantic);
        _openPen = Pen{};
    }
    Line &l = *newest;
    // Packed where its bytes go, at the end of the last block, when even the worst case
    // fits there; else by way of a scratch buffer.
    Block &b = *_last;
    const size_t worst = worstBytes(row, count);
    const bool direct = b.capacity - b.used >= worst;
    if (!direct && _scratch.size() < worst)
        _scratch.resize(worst);
    const Packed packed = encode(row, count, _openPen, direct ? b.data.get() + b.used : _scratch.data());
    Layout layout{l.rows, l.x, _width};
    // Cells that fit in the row where the line stands take their columns without a walk.
    if (!packed.wide || (_width >= 2 && l.x + packed.cells <= _width)) {
        layout.blanks(packed.cells);
    } else {
        for (size_t x = 0; x < count; ++x)
            if (wideOf(row.cells[x]) != kWideTail)
                layout.place(wideOf(row.cells[x]) == kWide);
    }
    if (direct) {
        b.used += packed.bytes;
        l.size += uint32_t(packed.bytes);
        _bytes += packed.bytes;
    } else {
        append(l, _scratch.data(), packed.bytes);
    }
    l.cells += packed.cells;
    l.wide = l.wide || packed.wide;
    l.rows = layout.rows;
    l.x = layout.x;
    l.open = row.wrap;
    if (_bytes > _capacity * kBytesPerLine)
        evict();
}

// A block holds many lines; one line longer than that has a block of its own.
constexpr size_t kBlockBytes = 64 * 1024;

void Scrollback::newBlock(size_t need)
{
    if (_spare.data && _spare.capacity >= need) {
        _blocks.push_back(std::move(_spare));
        _spare = {};
    } else {
        const size_t capacity = std::max(kBlockBytes, need);
        _blocks.push_back({std::make_unique_for_overwrite<uint8_t[]>(capacity), capacity, 0, 0});
    }
    _last = &_blocks.back();
    _last->used = 0;
    _last->lines = 0;
    if (_blocks.size() == 1)
        _first = _last;
}

void Scrollback::append(Line &l, const uint8_t *from, size_t n)
{
    if (n == 0)
        return;
    Block *b = _last; // the newest line's bytes end the last block
    if (b->capacity - b->used < n) {
        const size_t need = l.size + n;
        if (b->lines == 1) {
            // Alone in its block (a long line): the block grows, half again each time.
            const size_t capacity = std::max(need, b->capacity + b->capacity / 2);
            auto next = std::make_unique_for_overwrite<uint8_t[]>(capacity);
            std::memcpy(next.get(), l.data, l.size);
            b->data = std::move(next);
            b->capacity = capacity;
        } else {
            // It moves to a block of its own; the bytes it leaves go back to the old one.
            b->used -= l.size;
            --b->lines;
            const uint8_t *was = l.data;
            newBlock(need);
            b = _last;
            std::memcpy(b->data.get(), was, l.size);
            b->lines = 1;
        }
        l.data = b->data.get();
        b->used = l.size;
    }
    std::memcpy(l.data + l.size, from, n);
    b->used += n;
    l.size += uint32_t(n);
    _bytes += n;
}

void Scrollback::releaseOldest(const Line &l)
{
    _bytes -= l.size;
    if (--_first->lines == 0) [[unlikely]]
        dropFrontBlock();
}

void Scrollback::dropFrontBlock()
{
    Block &b = _blocks.front();
    if (_blocks.size() == 1) {
        b.used = 0;
        return;
    }
    if (b.capacity == kBlockBytes)
        _spare = std::move(b);
    _blocks.pop_front();
    _first = &_blocks.front();
}

void Scrollback::releaseNewest(const Line &l)
{
    _bytes -= l.size;
    Block &b = _blocks.back();
    b.used -= l.size;
    if (--b.lines > 0)
        return;
    if (_blocks.size() == 1) {
        b.used = 0;
        return;
    }
    if (b.capacity == kBlockBytes)
        _spare = std::move(b);
    _blocks.pop_back();
    _last = &_blocks.back();
}

// The line count never passes the capacity (a new line takes the oldest one's slot); the
// bytes can, when lines are long.
void Scrollback::evict()
{
    while (_bytes > _capacity * kBytesPerLine && _lines.size() > 1) {
        Line &l = _lines.front();
        _base += l.rows;
        releaseOldest(l);
        _lines.pop_front();
    }
}

void Scrollback::layout(Line &l) const
{
    Layout at{1, 0, _width};
    if (!l.wide || l.cells <= _width) {
        // Without wide characters, or when it fits in one row, a line's cells tell its rows.
        at.blanks(l.cells);
    } else {
        const uint8_t *p = l.data, *end = p + l.size;
        while (p < end) {
            const uint8_t t = *p++;
            if (t < 0x80) {
                at.place(false);
                continue;
            }
            if (t >= kShortCode && t < kShortWide + 0x20) {
                getShort(t, p, end);
                at.place(t >= kShortWide);
                continue;
            }
            switch (t) {
            case kStyle: readStyle(p, end); break;
            case kFgRgb: p += std::min<ptrdiff_t>(3, end - p); break;
            case kCode:
                getVarint(p, end);
                at.place(false);
                break;
            case kWideCode:
                getVarint(p, end);
                at.place(true);
                break;
            case kMarks: p += std::min<ptrdiff_t>(p < end ? 1 + *p * 3 : 0, end - p); break;
            case kBlanks: at.blanks(getVarint(p, end)); break;
            case kHead: at.place(false); break;
            default: p = end; break;
            }
        }
    }
    l.rows = at.rows;
    l.x = at.x;
}

void Scrollback::decode(const Line &l, uint32_t from, uint32_t to, Row *out, uint16_t cols) const
{
    for (uint32_t r = from; r < to; ++r) {
        Row &row = out[r - from];
        row.reset(cols, TarvexVtCell{});
        row.wrap = r + 1 < l.rows || l.open;
        row.semantic = r == 0 ? l.semantic : 0;
        row.changed = 0;
    }
    Layout at{1, 0, cols};
    TarvexVtCell pen{};
    int lastCell = -1; // where marks that follow belong, in the row being filled
    auto target = [&]() -> Row * { return at.rows - 1 >= from && at.rows - 1 < to ? &out[at.rows - 1 - from] : nullptr; };
    // Places one cell; answers false once past the last row asked for.
    auto put = [&](TarvexVtCell c, bool wide) {
        const uint32_t before = at.rows;
        const uint32_t x0 = at.x;
        at.place(wide);
        if (at.rows != before && wide && x0 < cols)
            if (Row *prev = before - 1 >= from && before - 1 < to ? &out[before - 1 - from] : nullptr) {
                TarvexVtCell head = pen;
                head.codepoint = 0;
                head.flags |= kWideHead;
                prev->set(int(x0), head);
            }
        lastCell = -1;
        Row *row = target();
        if (!row)
            return at.rows - 1 < to;
        const int x = int(at.x) - (wide ? int(std::min<uint16_t>(2, cols)) : 1);
        row->set(x, c);
        if (wide && cols > 1) {
            TarvexVtCell tail = pen;
            tail.flags |= kWideTail;
            row->set(x + 1, tail);
        }
        lastCell = x;
        return true;
    };
    const uint8_t *p = l.data, *end = p + l.size;
    bool more = true;
    while (more && p < end) {
        const uint8_t t = *p++;
        if (t < 0x80) {
            TarvexVtCell c = pen;
            c.codepoint = t;
            more = put(c, false);
            continue;
        }
        if (t >= kShortCode && t < kShortWide + 0x20) {
            TarvexVtCell c = pen;
            c.codepoint = getShort(t, p, end);
            const bool wide = t >= kShortWide;
            if (wide)
                c.flags |= kWide;
            more = put(c, wide);
            continue;
        }
        switch (t) {
        case kStyle: {
            const Pen s = readStyle(p, end);
            pen.fg = s.fg;
            pen.bg = s.bg;
            pen.flags = s.flags;
            pen.extra = s.extra;
            break;
        }
        case kFgRgb:
            if (end - p < 3) {
                more = false;
                break;
            }
            pen.fg = TARVEX_VT_COLOR_RGB | uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
            p += 3;
            break;
        case kCode: {
            TarvexVtCell c = pen;
            c.codepoint = getVarint(p, end);
            more = put(c, false);
            break;
        }
        case kWideCode: {
            TarvexVtCell c = pen;
            c.codepoint = getVarint(p, end);
            c.flags |= kWide;
            more = put(c, true);
            break;
        }
        case kMarks: {
            const uint32_t n = p < end ? std::min<uint32_t>(*p++, kMaxMarks) : 0;
            CellExtra e{uint16_t(std::max(lastCell, 0)), {}};
            for (uint32_t i = 0; i < n && end - p >= 3; ++i, p += 3)
                e.marks.push_back(char32_t(p[0] | p[1] << 8 | p[2] << 16));
            if (Row *row = target(); row && lastCell >= 0) {
                row->cells[e.col].flags |= TARVEX_VT_FLAG_GRAPHEME;
                row->extras.push_back(std::move(e));
            }
            break;
        }
        case kBlanks:
            at.blanks(getVarint(p, end));
            lastCell = -1;
            more = at.rows - 1 < to;
            break;
        case kHead: {
            TarvexVtCell c = pen;
            c.flags |= kWideHead;
            more = put(c, false);
            break;
        }
        default: more = false; break;
        }
    }
}

const Scrollback::Line &Scrollback::lineOf(size_t i, uint32_t &row) const
{
    const uint64_t n = _base + i;
    // The last line that starts at or before row n.
    size_t lo = 0, hi = _lines.size();
    while (hi - lo > 1) {
        const size_t mid = lo + (hi - lo) / 2;
        if (_lines[mid].first <= n)
            lo = mid;
        else
            hi = mid;
    }
    const Line &l = _lines[lo];
    row = uint32_t(n - l.first);
    return l;
}

void Scrollback::load(size_t i, Row &out, uint16_t cols) const
{
    uint32_t row = 0;
    const Line &l = lineOf(i, row);
    decode(l, row, row + 1, &out, cols);
}

bool Scrollback::wrapped(size_t i) const
{
    uint32_t row = 0;
    const Line &l = lineOf(i, row);
    return row + 1 < l.rows || l.open;
}

void Scrollback::popNewest(size_t n, std::vector<Row> &out)
{
    std::vector<std::vector<Row>> taken; // newest first
    while (n > 0 && !_lines.empty()) {
        const Line l = _lines.back();
        std::vector<Row> rows(l.rows);
        decode(l, 0, l.rows, rows.data(), _width);
        releaseNewest(l);
        _lines.pop_back();
        const size_t keep = rows.size() > n ? rows.size() - n : 0;
        n -= rows.size() - keep;
        for (size_t r = 0; r < keep; ++r)
            push(rows[r]); // what stays runs on onto the rows taken
        taken.emplace_back(std::make_move_iterator(rows.begin() + long(keep)), std::make_move_iterator(rows.end()));
    }
    for (auto it = taken.rbegin(); it != taken.rend(); ++it)
        for (auto &row : *it)
            out.push_back(std::move(row));
}

void Scrollback::setWidth(uint16_t cols)
{
    if (cols == _width)
        return;
    _width = cols;
    uint64_t next = _base;
    _lines.forEach([&](Line &l) {
        layout(l);
        l.first = next;
        next += l.rows;
    });
}

void Scrollback::clear()
{
    _base += size();
    _lines.clear();
    _blocks.clear();
    _first = _last = nullptr;
    _spare = {};
    _bytes = 0;
}


} // namespace tarvex::vt

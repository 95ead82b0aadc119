// The cell grid of one screen: rows are moved, never copied, when the screen scrolls.
#pragma once

#include "tarvex_vt.h"
#include "vt_tokens.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tarvex::vt {

constexpr uint16_t kWideBits = TARVEX_VT_FLAG_WIDE_MASK;
constexpr uint16_t kWide = GHOSTTY_CELL_WIDE_WIDE << TARVEX_VT_FLAG_WIDE_SHIFT;
constexpr uint16_t kWideTail = GHOSTTY_CELL_WIDE_SPACER_TAIL << TARVEX_VT_FLAG_WIDE_SHIFT;
constexpr uint16_t kWideHead = GHOSTTY_CELL_WIDE_SPACER_HEAD << TARVEX_VT_FLAG_WIDE_SHIFT;
// Code points kept after the first in one cell; a flood of combining marks stops here.
constexpr size_t kMaxMarks = 15;

inline uint16_t wideOf(const TarvexVtCell &c) { return c.flags & kWideBits; }
// A cell colour from red, green and blue, each clamped to 0-255.
inline uint32_t rgbColor(int r, int g, int b)
{
    auto c = [](int v) { return uint32_t(std::clamp(v, 0, 255)); };
    return TARVEX_VT_COLOR_RGB | (c(r) << 16) | (c(g) << 8) | c(b);
}
// The right half of a wide character: its style, no text.
inline TarvexVtCell wideTailOf(const TarvexVtCell &head)
{
    TarvexVtCell tail = head;
    tail.codepoint = 0;
    tail.flags = uint16_t((head.flags & ~(kWideBits | TARVEX_VT_FLAG_GRAPHEME)) | kWideTail);
    return tail;
}
// A cell's two words or'ed: zero exactly when all sixteen bytes are.
inline uint64_t cellWords(const TarvexVtCell &c)
{
    static_assert(sizeof(TarvexVtCell) == 16);
    uint64_t w[2];
    std::memcpy(w, &c, sizeof w);
    return w[0] | w[1];
}
// A cell with no text, colour or attribute: all sixteen bytes zero.
inline bool isBlank(const TarvexVtCell &c) { return !c.codepoint && !c.fg && !c.bg && !c.flags && !c.extra; }
// Code points that follow the first one of a cell (combining marks, joined emoji), kept in
// place: a cluster's marks never allocate.
struct Marks {
    Marks() {} // (points past count are never read: a new cluster's marks are not zeroed first)
    char32_t points[kMaxMarks];
    uint8_t count = 0;

    size_t size() const { return count; }
    char32_t operator[](size_t i) const { return points[i]; }
    void push_back(char32_t cp)
    {
        if (count < kMaxMarks)
            points[count++] = cp;
    }
    const char32_t *begin() const { return points; }
    const char32_t *end() const { return points + count; }
};
struct CellExtra {
    explicit CellExtra(uint16_t c) : col(c) {} // no marks yet (made in place, nothing copied)
    CellExtra(uint16_t c, const Marks &m) : col(c), marks(m) {}
    uint16_t col;
    Marks marks;
};

// (128 bytes: a row is found by a shift, not a multiply.)
struct alignas(64) Row {
    std::vector<TarvexVtCell> cells;
    std::vector<CellExtra> extras;
    uint64_t changed = 0;  // terminal generation of the last change
    // Cells from here on are all zero bytes: clearing and packing stop here, not at the width.
    uint16_t written = 0;
    bool wrap = false;     // text runs on into the next row
    uint8_t semantic = 0;  // GhosttyRowSemanticPrompt
    RowTokens tokens;      // its history bytes while it is only appended to (the text paths)

    // An empty row of the primary screen, cols wide: the text paths write its history bytes
    // from here.
    void startTokens(uint16_t cols)
    {
        if (tokens.roomCols < cols) [[unlikely]] {
            tokens.bytes.resize(RowTokens::room(cols));
            tokens.roomCols = cols;
        }
        tokens.size = 0;
        tokens.cells = 0;
        tokens.valid = true;
        tokens.wide = false;
        tokens.fg = 0;
        tokens.style = 0;
    }

    // Every write of a cell that may not be zero goes through here (or marks its end).
    void wrote(int to)
    {
        if (to > written)
            written = uint16_t(std::min<size_t>(size_t(to), cells.size()));
    }
    void set(int x, const TarvexVtCell &c)
    {
        tokens.valid = false;
        cells[size_t(x)] = c;
        wrote(x + 1);
    }
    // Cells up to the last one that is not blank.
    size_t used() const
    {
#ifndef NDEBUG
        checkWritten();
#endif
        size_t n = std::min<size_t>(written, cells.size());
        while (n > 0 && cellWords(cells[n - 1]) == 0)
            --n;
        return n;
    }
#ifndef NDEBUG
    void checkWritten() const;
#endif
    void reset(uint16_t cols, const TarvexVtCell &blank);
    // reset to blank cells at the width it has.
    void clear()
    {
        tokens.valid = false;
        std::memset(static_cast<void *>(cells.data()), 0, sizeof(TarvexVtCell) * written);
        written = 0;
        extras.clear();
        wrap = false;
        semantic = 0;
    }
    // Nothing an erase with a blank pen would change: no cell written, no marks, no wrap or zone.
    bool isClear() const { return written == 0 && extras.empty() && !wrap && !semantic; }
    void fill(int from, int to, const TarvexVtCell &blank);
    // Shifts cells [x, right) right by n (insert) or left by n (delete), blanking what opens up.
    void insertCells(int x, int n, int right, const TarvexVtCell &blank);
    void deleteCells(int x, int n, int right, const TarvexVtCell &blank);
    // Cells [from, to) and their marks from another row of the same width.
    void copyRange(const Row &src, int from, int to);
    // Blanks both halves of a wide character that the edge before col cuts in two, before
    // an operation changes one side of that edge only.
    void cutAt(int col, const TarvexVtCell &blank)
    {
        if (col > 0 && col < int(cells.size()) && wideOf(cells[size_t(col)]) == kWideTail
            && wideOf(cells[size_t(col - 1)]) == kWide) {
            tokens.valid = false;
            cells[size_t(col - 1)] = blank;
            cells[size_t(col)] = blank;
            dropExtras(col - 1, col);
        }
    }
    // Blanks the half of a wide character in cell col if its other half is gone (most cells
    // at an edge are no half: looked at inline).
    void repairWide(int col, const TarvexVtCell &blank)
    {
        if (col >= 0 && col < int(cells.size()) && wideOf(cells[size_t(col)])) [[unlikely]]
            repairHalf(col, blank);
    }
    void repairHalf(int col, const TarvexVtCell &blank);
    void dropExtras(int from, int to);
    // Every wide character has both halves (a row of one column holds a left half alone).
    bool wideIntact() const;
    const CellExtra *extraAt(int col) const;
    CellExtra *extraAt(int col);
};

// The rows of one screen as a ring: scrolling the whole screen moves the first row, not the rows.
class Screen {
public:
    Row &operator[](size_t y) { return _rows[index(y)]; }
    const Row &operator[](size_t y) const { return _rows[index(y)]; }
    size_t size() const { return _rows.size(); }
    // Rows in no particular order, for changes that touch every row alike.
    std::vector<Row> &unordered() { return _rows; }
    // The first n rows become the last ones (the caller has emptied them).
    void rotateUp(size_t n) { _base = index(n < _rows.size() ? n : n % std::max<size_t>(_rows.size(), 1)); }
    // rotateUp(1), a line feed's: the first row becomes the last.
    void rotateUpOne() { _base = _base + 1 == _rows.size() ? 0 : _base + 1; }
    // Top to bottom, for resizing and reflow; the ring starts over at the first row.
    std::vector<Row> &ordered();
    void resize(uint16_t cols, uint16_t rows, const TarvexVtCell &blank);
    // Every row clear, in whatever order.
    bool isClear() const
    {
        return std::all_of(_rows.begin(), _rows.end(), [](const Row &r) { return r.isClear(); });
    }
    // Rows [from, to) all clear, looked at in one pass: the ring from the first one to the
    // vector's end, then on from its start.
    bool isClear(size_t from, size_t to) const
    {
        const Row *const first = _rows.data(), *const last = first + _rows.size();
        const Row *r = first + index(from);
        for (size_t n = to > from ? to - from : 0;; r = first) {
            const size_t run = std::min(n, size_t(last - r));
            if (!std::all_of(r, r + run, [](const Row &row) { return row.isClear(); }))
                return false;
            if ((n -= run) == 0)
                return true;
        }
    }

    // Generation of the last whole-screen scroll: every row counts as changed since then.
    uint64_t moved = 0;

private:
    size_t index(size_t y) const
    {
        const size_t i = _base + y;
        return i >= _rows.size() ? i - _rows.size() : i;
    }
    std::vector<Row> _rows;
    size_t _base = 0;
};

} // namespace tarvex::vt

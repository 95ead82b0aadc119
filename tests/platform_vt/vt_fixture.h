// A terminal with a render state, fed bytes and read back as text, cells and answers.
#pragma once

#include <gtest/gtest.h>
#include <string>
#include <tarvex_vt.h>
#include "vt_utf8.h"

namespace vtfixture {

// Most reads go through the render state, so they show the terminal as of the last update().
// feed() calls it itself; a test that changes t in another way must call update() before it reads.
struct Term {
    GhosttyTerminal t = nullptr;
    GhosttyRenderState rs = nullptr;
    std::string written;

    // gtest's ASSERT macros return from the function and cannot be used in a constructor, so a
    // failed creation is recorded and the test runs on.
    Term(uint16_t cols, uint16_t rows, size_t scrollback = 100)
    {
        GhosttyTerminalOptions o{};
        o.cols = cols;
        o.rows = rows;
        o.max_scrollback = scrollback;
        EXPECT_EQ(ghostty_terminal_new(nullptr, &t, o), GHOSTTY_SUCCESS);
        EXPECT_EQ(ghostty_render_state_new(nullptr, &rs), GHOSTTY_SUCCESS);
    }
    // The render state goes before the terminal it was updated from.
    ~Term()
    {
        ghostty_render_state_free(rs);
        ghostty_terminal_free(t);
    }
    // A copy would hold the same two handles, and its destructor would free them a second time.
    Term(const Term &) = delete;
    Term &operator=(const Term &) = delete;

    // Answers and input encodings are collected in `written`.
    void capture()
    {
        // The callback gets no user pointer; one capturing terminal at a time is enough for tests.
        current() = this;
        // The function pointer itself is the option's value, not the address of a variable that
        // holds it.
        ghostty_terminal_set(t, GHOSTTY_TERMINAL_OPT_WRITE_PTY, reinterpret_cast<const void *>(&onWrite));
    }
    // A local static gives the header one shared slot without a definition in a source file. The
    // last terminal to call capture() owns it, and gets every answer.
    static Term *&current()
    {
        static Term *term = nullptr;
        return term;
    }
    // Appending by length keeps zero bytes inside an answer.
    static void onWrite(GhosttyTerminal, void *, const uint8_t *bytes, uint64_t len)
    {
        current()->written.append(reinterpret_cast<const char *>(bytes), len);
    }

    // The ASSERTs leave only this helper, not the test that called it; after a failed feed the
    // render state keeps its earlier content.
    void feed(const std::string &s)
    {
        ASSERT_EQ(tarvex_vt_feed(t, reinterpret_cast<const uint8_t *>(s.data()), s.size()), GHOSTTY_SUCCESS);
        update();
    }
    void update() { ASSERT_EQ(ghostty_render_state_update(rs, t), GHOSTTY_SUCCESS); }
    uint16_t cols()
    {
        uint16_t c = 0;
        ghostty_render_state_get(rs, GHOSTTY_RENDER_STATE_DATA_COLS, &c);
        return c;
    }
    uint16_t rows()
    {
        uint16_t r = 0;
        ghostty_render_state_get(rs, GHOSTTY_RENDER_STATE_DATA_ROWS, &r);
        return r;
    }
    // Neither index is checked, so y and x must lie on the screen.
    const TarvexVtCell &cell(uint16_t y, uint16_t x)
    {
        uint16_t n = 0;
        return tarvex_vt_render_row(rs, y, &n)[x];
    }
    // The row as UTF-8, a blank for an empty cell, wide tails skipped, trailing blanks trimmed.
    std::string rowText(uint16_t y)
    {
        uint16_t n = 0;
        const TarvexVtCell *cells = tarvex_vt_render_row(rs, y, &n);
        std::string out;
        if (!cells)
            return out;
        for (uint16_t x = 0; x < n; ++x) {
            const uint16_t wide = (cells[x].flags & TARVEX_VT_FLAG_WIDE_MASK) >> TARVEX_VT_FLAG_WIDE_SHIFT;
            if (wide == GHOSTTY_CELL_WIDE_SPACER_TAIL)
                continue;
            uint32_t points[32];
            // The loop below is bounded by the count and by the buffer, so a larger count cannot
            // read past the 32 points.
            const size_t count = tarvex_vt_render_cell_text(rs, y, x, points, 32);
            if (count == 0)
                out += ' ';
            for (size_t i = 0; i < count && i < 32; ++i)
                tarvex::vt::appendUtf8(out, points[i]);
        }
        // For "ab  " the last non-blank is at 1 and two characters stay. In a blank row nothing is
        // found, npos + 1 wraps to 0 and the result is empty.
        return out.substr(0, out.find_last_not_of(' ') + 1);
    }
    // All rows joined with '|', trailing empty rows dropped.
    std::string screen()
    {
        // Rows "a", "", "b", "" join to "a||b|" and come back as "a||b": an empty row between
        // others stays visible.
        std::string out;
        const uint16_t n = rows();
        for (uint16_t y = 0; y < n; ++y)
            out += (y ? "|" : "") + rowText(y);
        return out.substr(0, out.find_last_not_of('|') + 1);
    }
    // Row first, then column, the order in which cell() takes them.
    std::pair<int, int> cursor()
    {
        uint16_t x = 0, y = 0;
        ghostty_render_state_get(rs, GHOSTTY_RENDER_STATE_DATA_CURSOR_VIEWPORT_X, &x);
        ghostty_render_state_get(rs, GHOSTTY_RENDER_STATE_DATA_CURSOR_VIEWPORT_Y, &y);
        return {y, x};
    }
    // The first half of a wide character whose other half is missing ("" when none is).
    std::string brokenWide()
    {
        const uint16_t wide = GHOSTTY_CELL_WIDE_WIDE, tail = GHOSTTY_CELL_WIDE_SPACER_TAIL;
        auto kind = [](const TarvexVtCell &c) {
            return uint16_t((c.flags & TARVEX_VT_FLAG_WIDE_MASK) >> TARVEX_VT_FLAG_WIDE_SHIFT);
        };
        const uint16_t n = cols();
        for (uint16_t y = 0; y < rows(); ++y) {
            const TarvexVtCell *r = tarvex_vt_render_row(rs, y, nullptr);
            for (uint16_t x = 0; x < n; ++x) {
                // A one-column screen has no room for a pair, so a lone left half passes there.
                // The test for the last column comes before r[x + 1] is read.
                if (kind(r[x]) == wide && n > 1 && (x + 1 == n || kind(r[x + 1]) != tail))
                    return "a left half without its right at row " + std::to_string(y) + " column " + std::to_string(x);
                if (kind(r[x]) == tail && (x == 0 || kind(r[x - 1]) != wide))
                    return "a right half without its left at row " + std::to_string(y) + " column " + std::to_string(x);
            }
        }
        return {};
    }
    // Asks the terminal itself, so no update() is needed first.
    TarvexVtModes modes()
    {
        TarvexVtModes m{};
        tarvex_vt_get_modes(t, &m);
        return m;
    }
};

// The interface's row and cell iterators, stepped to one cell of a render state.
struct CellWalk {
    // Both handles are made once and filled again by each at().
    GhosttyRenderStateRowIterator rows = nullptr;
    GhosttyRenderStateRowCells cells = nullptr;

    CellWalk()
    {
        ghostty_render_state_row_iterator_new(nullptr, &rows);
        ghostty_render_state_row_cells_new(nullptr, &cells);
    }
    ~CellWalk()
    {
        ghostty_render_state_row_cells_free(cells);
        ghostty_render_state_row_iterator_free(rows);
    }
    CellWalk(const CellWalk &) = delete;
    CellWalk &operator=(const CellWalk &) = delete;

    // The iterators start before their first element, hence <=: row 0 takes one step, row 2 takes
    // three. The row must be reached before its cells are fetched. The returned handle stays owned
    // by this object, and the next at() moves it.
    GhosttyRenderStateRowCells at(GhosttyRenderState rs, int y, int x)
    {
        ghostty_render_state_get(rs, GHOSTTY_RENDER_STATE_DATA_ROW_ITERATOR, &rows);
        for (int i = 0; i <= y; ++i)
            ghostty_render_state_row_iterator_next(rows);
        ghostty_render_state_row_get(rows, GHOSTTY_RENDER_STATE_ROW_DATA_CELLS, &cells);
        for (int i = 0; i <= x; ++i)
            ghostty_render_state_row_cells_next(cells);
        return cells;
    }
};

} // namespace vtfixture

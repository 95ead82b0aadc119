// The library's C interface: argument ranges, selectors, sized structures, answers.
#include "vt_fixture.h"

#include <string>

using vtfixture::Term;

namespace {

// The capture callback ignores its context pointer, so replies land in this one file-wide string.
// Bytes are appended, never replaced: a test has to clear it before each exchange, or the answer
// to the last one is still in front of the next.
std::string written;
void capture(GhosttyTerminal, void *, const uint8_t *bytes, uint64_t len)
{
    written.append(reinterpret_cast<const char *>(bytes), len);
}

} // namespace

// Each refused call has one thing wrong, so a failure names its cause: no columns, no rows, then
// nowhere to put the handle. The last call shows that 65535 columns are fine in themselves when
// there is a single row.
TEST(VtExports, TerminalOptionsAreChecked)
{
    GhosttyTerminal t = nullptr;
    GhosttyTerminalOptions o{};
    o.cols = 0;
    o.rows = 24;
    EXPECT_EQ(ghostty_terminal_new(nullptr, &t, o), GHOSTTY_INVALID_VALUE);
    o.cols = 80;
    o.rows = 0;
    EXPECT_EQ(ghostty_terminal_new(nullptr, &t, o), GHOSTTY_INVALID_VALUE);
    // The rows are valid again here, which leaves the null out pointer as the only reason to
    // refuse.
    o.rows = 24;
    EXPECT_EQ(ghostty_terminal_new(nullptr, nullptr, o), GHOSTTY_INVALID_VALUE);
    o.cols = 65535;
    o.rows = 1;
    ASSERT_EQ(ghostty_terminal_new(nullptr, &t, o), GHOSTTY_SUCCESS);
    ghostty_terminal_free(t);
}

TEST(VtExports, UnknownSelectorsAreInvalid)
{
    Term term(10, 3);
    term.feed("x");
    uint64_t out = 0;
    EXPECT_EQ(ghostty_terminal_set(term.t, 0, nullptr), GHOSTTY_INVALID_VALUE);
    EXPECT_EQ(ghostty_terminal_set(term.t, 99, nullptr), GHOSTTY_INVALID_VALUE);
    EXPECT_EQ(ghostty_terminal_get(term.t, 11, &out), GHOSTTY_INVALID_VALUE);
    EXPECT_EQ(ghostty_render_state_get(term.rs, 0, &out), GHOSTTY_INVALID_VALUE);
    EXPECT_EQ(ghostty_render_state_get(term.rs, 999, &out), GHOSTTY_INVALID_VALUE);
    EXPECT_EQ(ghostty_row_get(0, 0, &out), GHOSTTY_INVALID_VALUE);
    EXPECT_EQ(ghostty_cell_get(0, 77, &out), GHOSTTY_INVALID_VALUE);
    // The selector is a known one this time, so it is the null destination that is refused.
    EXPECT_EQ(ghostty_render_state_get(term.rs, GHOSTTY_RENDER_STATE_DATA_COLS, nullptr), GHOSTTY_INVALID_VALUE);
}

// A caller states the size of its structure before the call, and a size that is too small is
// refused before anything can be read from it. The second half walks the order the handles need:
// fill the iterator, step to a row, fill the cells, step to a cell, then read.
TEST(VtExports, SizedStructuresNeedTheirSize)
{
    Term term(10, 3);
    term.feed("\x1b[31mR");
    GhosttyRenderStateColors colors{};
    colors.size = sizeof(colors) - 1;
    EXPECT_EQ(ghostty_render_state_colors_get(term.rs, &colors), GHOSTTY_INVALID_VALUE);
    colors.size = 792;
    ASSERT_EQ(ghostty_render_state_colors_get(term.rs, &colors), GHOSTTY_SUCCESS);
    // The size belongs to the caller: the call fills the other fields and leaves this one as it
    // was given.
    EXPECT_EQ(colors.size, 792u);
    EXPECT_FALSE(colors.cursor_has_value);
    // Index 255 is the last of the 24 greys of the xterm palette, which start at 8 and rise by 10:
    // 8 + 23 * 10 = 238.
    EXPECT_EQ(colors.palette[255].r, 238);

    GhosttyRenderStateRowIterator it = nullptr;
    GhosttyRenderStateRowCells cells = nullptr;
    ASSERT_EQ(ghostty_render_state_row_iterator_new(nullptr, &it), GHOSTTY_SUCCESS);
    ASSERT_EQ(ghostty_render_state_row_cells_new(nullptr, &cells), GHOSTTY_SUCCESS);
    // Not yet positioned: nothing to read.
    uint8_t dirty = 0;
    EXPECT_EQ(ghostty_render_state_row_get(it, GHOSTTY_RENDER_STATE_ROW_DATA_DIRTY, &dirty), GHOSTTY_INVALID_VALUE);
    // The handle made above is passed in and bound to this render state. It then stands before the
    // first row, so next must succeed once before a row can be read.
    ASSERT_EQ(ghostty_render_state_get(term.rs, GHOSTTY_RENDER_STATE_DATA_ROW_ITERATOR, &it), GHOSTTY_SUCCESS);
    ASSERT_TRUE(ghostty_render_state_row_iterator_next(it));
    ASSERT_EQ(ghostty_render_state_row_get(it, GHOSTTY_RENDER_STATE_ROW_DATA_CELLS, &cells), GHOSTTY_SUCCESS);
    ASSERT_TRUE(ghostty_render_state_row_cells_next(cells));

    // Zero-initialised, so its size is 0 and the first request must fail. The same request
    // succeeds once the size is set.
    GhosttyStyle style{};
    EXPECT_EQ(ghostty_render_state_row_cells_get(cells, GHOSTTY_RENDER_STATE_ROW_CELLS_DATA_STYLE, &style),
              GHOSTTY_INVALID_VALUE);
    style.size = 72;
    ASSERT_EQ(ghostty_render_state_row_cells_get(cells, GHOSTTY_RENDER_STATE_ROW_CELLS_DATA_STYLE, &style),
              GHOSTTY_SUCCESS);
    EXPECT_EQ(style.size, 72u);
    EXPECT_EQ(style.fg_color.tag, uint32_t(GHOSTTY_STYLE_COLOR_PALETTE));
    // SGR 31 is palette colour 31 - 30 = 1. No background was set, so its tag stays at none.
    EXPECT_EQ(style.fg_color.value.palette, 1);
    EXPECT_EQ(style.bg_color.tag, uint32_t(GHOSTTY_STYLE_COLOR_NONE));

    // The count starts at 1 because the iterator already stands on the first row; two more steps
    // make the three rows. A further step past the end still answers false.
    int rows = 1;
    while (ghostty_render_state_row_iterator_next(it))
        ++rows;
    EXPECT_EQ(rows, 3);
    EXPECT_FALSE(ghostty_render_state_row_iterator_next(it));
    ghostty_render_state_row_cells_free(cells);
    ghostty_render_state_row_iterator_free(it);
}

// The first row holds a wide character in columns 0 and 1 and an e with U+0301 in column 2. On the
// second row, erasing to the end of the line with background 42 set leaves cells that hold only a
// colour.
TEST(VtExports, RawCellsCarryContentWidthAndColour)
{
    Term term(10, 3);
    term.feed("\xe4\xb8\xad" "e\xcc\x81\r\n\x1b[42m\x1b[K");
    vtfixture::CellWalk walk;
    GhosttyRenderStateRowCells cells = nullptr;
    // Besides returning the raw value, this leaves the outer cells handle on the same cell. The
    // grapheme reads below rely on that side effect, so they must follow the call for their cell
    // directly.
    auto cellAt = [&](int y, int x) {
        cells = walk.at(term.rs, y, x);
        uint64_t raw = 0;
        ghostty_render_state_row_cells_get(cells, GHOSTTY_RENDER_STATE_ROW_CELLS_DATA_RAW, &raw);
        return raw;
    };
    uint32_t v = 0;
    ghostty_cell_get(cellAt(0, 0), GHOSTTY_CELL_DATA_WIDE, &v);
    EXPECT_EQ(v, uint32_t(GHOSTTY_CELL_WIDE_WIDE));
    ghostty_cell_get(cellAt(0, 0), GHOSTTY_CELL_DATA_CODEPOINT, &v);
    EXPECT_EQ(v, 0x4E2Du);
    ghostty_cell_get(cellAt(0, 1), GHOSTTY_CELL_DATA_WIDE, &v);
    EXPECT_EQ(v, uint32_t(GHOSTTY_CELL_WIDE_SPACER_TAIL));

    // A combining mark joins its base cell.
    cellAt(0, 2);
    uint32_t count = 0;
    ghostty_render_state_row_cells_get(cells, GHOSTTY_RENDER_STATE_ROW_CELLS_DATA_GRAPHEMES_LEN, &count);
    // This has to stop the test on any other count: the next read is told no capacity, and points
    // has room for two code points.
    ASSERT_EQ(count, 2u);
    uint32_t points[2] = {};
    ghostty_render_state_row_cells_get(cells, GHOSTTY_RENDER_STATE_ROW_CELLS_DATA_GRAPHEMES_BUF, points);
    EXPECT_EQ(points[0], uint32_t('e'));
    EXPECT_EQ(points[1], 0x301u);
    ghostty_cell_get(cellAt(0, 2), GHOSTTY_CELL_DATA_CONTENT_TAG, &v);
    EXPECT_EQ(v, uint32_t(GHOSTTY_CELL_CONTENT_CODEPOINT_GRAPHEME));

    // An erased cell with a background colour carries the colour, not text.
    const uint64_t colored = cellAt(1, 4);
    ghostty_cell_get(colored, GHOSTTY_CELL_DATA_CONTENT_TAG, &v);
    EXPECT_EQ(v, uint32_t(GHOSTTY_CELL_CONTENT_BG_COLOR_PALETTE));
    uint8_t index = 0;
    ASSERT_EQ(ghostty_cell_get(colored, GHOSTTY_CELL_DATA_COLOR_PALETTE, &index), GHOSTTY_SUCCESS);
    // SGR 42 is palette background 42 - 40 = 2.
    EXPECT_EQ(index, 2);
    GhosttyColorRgb rgb{};
    // A known selector that does not fit the cell answers no value, unlike an unknown selector,
    // which is invalid. Here a palette cell is asked for RGB, and then a text cell for a palette
    // colour.
    EXPECT_EQ(ghostty_cell_get(colored, GHOSTTY_CELL_DATA_COLOR_RGB, &rgb), GHOSTTY_NO_VALUE);
    EXPECT_EQ(ghostty_cell_get(cellAt(0, 0), GHOSTTY_CELL_DATA_COLOR_PALETTE, &index), GHOSTTY_NO_VALUE);
}

TEST(VtExports, WrappedLinesAreMarked)
{
    Term term(5, 3);
    term.feed("abcdefg\r\nxy");
    EXPECT_EQ(term.rowText(0), "abcde");
    EXPECT_EQ(term.rowText(1), "fg");
    // The mark sits on the row that runs on into the next, not on the continuation: row 0
    // overflowed after five letters, while row 1 ended with a line break.
    EXPECT_TRUE(tarvex_vt_render_row_wrapped(term.rs, 0));
    EXPECT_FALSE(tarvex_vt_render_row_wrapped(term.rs, 1));
}

// Twenty lines that each end in a line break leave line18, line19 and an empty cursor line on
// three rows. Of the 18 lines scrolled off, the limit keeps the last five, line13 to line17.
TEST(VtExports, ScrollbackKeepsItsLimitAndTheViewportMoves)
{
    Term term(10, 3, 5);
    for (int i = 0; i < 20; ++i)
        term.feed("line" + std::to_string(i) + "\r\n");
    TarvexVtModes modes{};
    ASSERT_EQ(tarvex_vt_get_modes(term.t, &modes), GHOSTTY_SUCCESS);
    EXPECT_EQ(modes.scrollback_lines, 5u);
    EXPECT_EQ(term.rowText(0), "line18");
    // The answer is the offset reached, not the distance asked for: 100 stops at the five lines
    // there are, and -100 below stops at the bottom, 0.
    EXPECT_EQ(tarvex_vt_scroll_viewport(term.t, 100), 5u);
    ghostty_render_state_update(term.rs, term.t);
    EXPECT_EQ(term.rowText(0), "line13");
    // The cursor line is below the viewport now.
    uint8_t has = 1;
    ghostty_render_state_get(term.rs, GHOSTTY_RENDER_STATE_DATA_CURSOR_VIEWPORT_HAS_VALUE, &has);
    EXPECT_EQ(has, 0);
    uint16_t x = 0;
    // Asking for the column of a cursor outside the viewport gives no value, so callers check
    // HAS_VALUE or the result before they use it.
    EXPECT_EQ(ghostty_render_state_get(term.rs, GHOSTTY_RENDER_STATE_DATA_CURSOR_VIEWPORT_X, &x), GHOSTTY_NO_VALUE);
    EXPECT_EQ(tarvex_vt_scroll_viewport(term.t, -100), 0u);
}

// Term::feed refreshes the render state itself, as the flags are read straight after it. The first
// refresh reports everything as changed, a second one with no input between reports nothing, and a
// small write reports single rows.
TEST(VtExports, DirtyRowsFollowChanges)
{
    Term term(10, 4);
    term.feed("a");
    uint32_t dirty = 0;
    ghostty_render_state_get(term.rs, GHOSTTY_RENDER_STATE_DATA_DIRTY, &dirty);
    EXPECT_EQ(dirty, uint32_t(GHOSTTY_RENDER_STATE_DIRTY_FULL));
    ghostty_render_state_update(term.rs, term.t);
    ghostty_render_state_get(term.rs, GHOSTTY_RENDER_STATE_DATA_DIRTY, &dirty);
    EXPECT_EQ(dirty, uint32_t(GHOSTTY_RENDER_STATE_DIRTY_FALSE));
    // The position counts from 1, so this writes at row index 2, column 0.
    term.feed("\x1b[3;1Hz");
    ghostty_render_state_get(term.rs, GHOSTTY_RENDER_STATE_DATA_DIRTY, &dirty);
    EXPECT_EQ(dirty, uint32_t(GHOSTTY_RENDER_STATE_DIRTY_PARTIAL));
    GhosttyRenderStateRowIterator it = nullptr;
    ghostty_render_state_row_iterator_new(nullptr, &it);
    ghostty_render_state_get(term.rs, GHOSTTY_RENDER_STATE_DATA_ROW_ITERATOR, &it);
    // One character per row from the top, so a wrong result shows which rows were marked.
    std::string flags;
    while (ghostty_render_state_row_iterator_next(it)) {
        uint8_t d = 0;
        ghostty_render_state_row_get(it, GHOSTTY_RENDER_STATE_ROW_DATA_DIRTY, &d);
        flags += d ? '1' : '0';
    }
    ghostty_render_state_row_iterator_free(it);
    // Row 0 lost the cursor, row 2 got text and the cursor.
    EXPECT_EQ(flags, "1010");
}

TEST(VtExports, DeviceAttributesAndQueriesAreAnswered)
{
    Term term(80, 24);
    // The callback travels as an untyped pointer, so the compiler cannot check it: the signature
    // of capture must match what the library calls.
    ghostty_terminal_set(term.t, GHOSTTY_TERMINAL_OPT_WRITE_PTY, reinterpret_cast<const void *>(&capture));
    const struct {
        const char *ask;
        const char *answer;
    } cases[] = {
        {"\x1b[c", "\x1b[?62c"},
        {"\x1b[>c", "\x1b[>1;0;0c"},
        {"\x1b[=c", "\x1bP!|00000000\x1b\\"},
        {"\x1b[6n", "\x1b[1;1R"},
    };
    for (const auto &c : cases) {
        written.clear();
        term.feed(c.ask);
        // The + 1 skips the ESC, so that a failure message prints readable text and does not send
        // the query to the terminal showing it.
        EXPECT_EQ(written, c.answer) << c.ask + 1;
    }
}

TEST(VtExports, TitleAndKeysAndBracketedPaste)
{
    Term term(80, 24);
    ghostty_terminal_set(term.t, GHOSTTY_TERMINAL_OPT_WRITE_PTY, reinterpret_cast<const void *>(&capture));
    term.feed("\x1b]2;build \xe2\x9c\x93\x07");
    GhosttyString title{};
    ASSERT_EQ(ghostty_terminal_get(term.t, GHOSTTY_TERMINAL_DATA_TITLE, &title), GHOSTTY_SUCCESS);
    // The title comes as a pointer and a length, so the string is built from both and does not
    // count on a closing NUL.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(title.ptr), title.len), "build \xe2\x9c\x93");

    written.clear();
    tarvex_vt_key(term.t, TARVEX_VT_KEY_UP, 0);
    EXPECT_EQ(written, "\x1b[A");
    // Mode 1 switches the cursor keys to application form: the same key then sends ESC O A where
    // it sent ESC [ A.
    term.feed("\x1b[?1h");
    written.clear();
    tarvex_vt_key(term.t, TARVEX_VT_KEY_UP, 0);
    EXPECT_EQ(written, "\x1bOA");

    written.clear();
    // A pasted line feed goes out as a carriage return, which is what the Enter key sends.
    tarvex_vt_paste(term.t, reinterpret_cast<const uint8_t *>("a\nb"), 3);
    EXPECT_EQ(written, "a\rb");
    // With mode 2004 on, the pasted text is framed by 200~ and 201~, so the program can tell it
    // from typing.
    term.feed("\x1b[?2004h");
    written.clear();
    tarvex_vt_paste(term.t, reinterpret_cast<const uint8_t *>("x"), 1);
    EXPECT_EQ(written, "\x1b[200~x\x1b[201~");
}

TEST(VtExports, AlternateScreenKeepsThePrimaryAndItsScrollback)
{
    Term term(10, 3, 10);
    term.feed("one\r\ntwo");
    // Four lines on three rows: vim scrolls off the top and is gone, since the alternate screen
    // keeps no scrollback. That is why row 0 reads ~ and the line count is 0.
    term.feed("\x1b[?1049h\x1b[Hvim\r\n~\r\n~\r\n~");
    EXPECT_EQ(term.rowText(0), "~");
    TarvexVtModes modes{};
    tarvex_vt_get_modes(term.t, &modes);
    EXPECT_TRUE(modes.alt_screen);
    EXPECT_EQ(modes.scrollback_lines, 0u);
    term.feed("\x1b[?1049l");
    EXPECT_EQ(term.rowText(0), "one");
    EXPECT_EQ(term.rowText(1), "two");
}

// The five lines fill the screen with the cursor on e. Shrinking to three rows pushes a and b into
// the scrollback, so the cursor line stays visible as row 2.
TEST(VtExports, ResizeKeepsTheCursorLine)
{
    Term term(10, 5, 10);
    term.feed("a\r\nb\r\nc\r\nd\r\ne");
    ASSERT_EQ(tarvex_vt_resize(term.t, 20, 3), GHOSTTY_SUCCESS);
    ghostty_render_state_update(term.rs, term.t);
    uint16_t cols = 0, rows = 0, cy = 0;
    ghostty_render_state_get(term.rs, GHOSTTY_RENDER_STATE_DATA_COLS, &cols);
    ghostty_render_state_get(term.rs, GHOSTTY_RENDER_STATE_DATA_ROWS, &rows);
    ghostty_render_state_get(term.rs, GHOSTTY_RENDER_STATE_DATA_CURSOR_VIEWPORT_Y, &cy);
    EXPECT_EQ(cols, 20);
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(term.rowText(2), "e");
    EXPECT_EQ(cy, 2);
    EXPECT_EQ(tarvex_vt_resize(term.t, 0, 3), GHOSTTY_INVALID_VALUE);
    // Growing again brings the lines back from the scrollback.
    tarvex_vt_resize(term.t, 20, 5);
    // An empty feed parses nothing; it only brings the render state up to date with the resize
    // before the rows are read.
    term.feed("");
    EXPECT_EQ(term.rowText(0), "a");
    EXPECT_EQ(term.rowText(4), "e");
}

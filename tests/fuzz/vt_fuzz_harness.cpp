/*
 * Runs one fuzz input against a small Ghostty terminal. The input is a row of records, each an
 * operation byte, a length byte and that many payload bytes; the operation feeds text, resizes,
 * scrolls, sends keys, mouse or paste, or reads the screen. readRenderState walks the screen as a
 * view would, on request and once more at the end. Call results are mostly ignored, as the aim is
 * to get through the calls without a crash.
 */
#include "vt_fuzz_harness.h"

#include <tarvex_vt.h>

namespace {

void writeSink(GhosttyTerminal, void *, const uint8_t *, uint64_t) {}
bool sizeAnswer(GhosttyTerminal, void *, GhosttySizeReportSize *size)
{
    size->cell_width = 9;
    size->cell_height = 18;
    return true;
}

// The raw row or cell under an iterator, and every field of it (selectors 1 to last).
template <typename Iterator>
void readRaw(GhosttyResult (*getRaw)(Iterator, uint32_t, void *), Iterator at, uint32_t rawSelector,
             GhosttyResult (*getField)(uint64_t, uint32_t, void *), uint32_t last)
{
    // Stays 0 if the call does not fill it in, so the field reads below still get a defined value.
    uint64_t raw = 0;
    getRaw(at, rawSelector, &raw);
    // Scratch space shared by fields of different types, so it is aligned for 8-byte values and
    // must hold the largest of them.
    alignas(8) unsigned char out[64];
    for (uint32_t data = 1; data <= last; ++data)
        getField(raw, data, out);
}

// Reads every row, cell, style and grapheme the view could ask for.
void readRenderState(GhosttyRenderState rs, GhosttyRenderStateRowIterator it, GhosttyRenderStateRowCells cells)
{
    uint16_t cols = 0, rows = 0;
    ghostty_render_state_get(rs, GHOSTTY_RENDER_STATE_DATA_COLS, &cols);
    ghostty_render_state_get(rs, GHOSTTY_RENDER_STATE_DATA_ROWS, &rows);
    uint16_t cx = 0;
    ghostty_render_state_get(rs, GHOSTTY_RENDER_STATE_DATA_CURSOR_VIEWPORT_X, &cx);
    bool tail = false;
    ghostty_render_state_get(rs, GHOSTTY_RENDER_STATE_DATA_CURSOR_VIEWPORT_WIDE_TAIL, &tail);
    ghostty_render_state_get(rs, GHOSTTY_RENDER_STATE_DATA_ROW_ITERATOR, &it);
    // Counted along with the iterator, because the tarvex_vt calls take a row number.
    uint16_t y = 0;
    while (ghostty_render_state_row_iterator_next(it)) {
        readRaw(ghostty_render_state_row_get, it, GHOSTTY_RENDER_STATE_ROW_DATA_RAW, ghostty_row_get,
                GHOSTTY_ROW_DATA_DIRTY);
        ghostty_render_state_row_get(it, GHOSTTY_RENDER_STATE_ROW_DATA_CELLS, &cells);
        uint16_t x = 0;
        while (ghostty_render_state_row_cells_next(cells)) {
            readRaw(ghostty_render_state_row_cells_get, cells, GHOSTTY_RENDER_STATE_ROW_CELLS_DATA_RAW,
                    ghostty_cell_get, GHOSTTY_CELL_DATA_COLOR_RGB);
            GhosttyStyle style{};
            // Tells the library how large the caller's struct is, so it must be set before the
            // call.
            style.size = sizeof(style);
            ghostty_render_state_row_cells_get(cells, GHOSTTY_RENDER_STATE_ROW_CELLS_DATA_STYLE, &style);
            uint32_t len = 0;
            ghostty_render_state_row_cells_get(cells, GHOSTTY_RENDER_STATE_ROW_CELLS_DATA_GRAPHEMES_LEN, &len);
            uint32_t buf[64];
            // A longer cluster is skipped, as it would be written past the end of buf.
            if (len <= 64)
                ghostty_render_state_row_cells_get(cells, GHOSTTY_RENDER_STATE_ROW_CELLS_DATA_GRAPHEMES_BUF, buf);
            tarvex_vt_render_cell_text(rs, y, x, buf, 64);
            ++x;
        }
        uint16_t n = 0;
        const TarvexVtCell *row = tarvex_vt_render_row(rs, y, &n);
        uint32_t color = 0;
        for (uint16_t i = 0; row && i < n; ++i)
            tarvex_vt_render_underline_color(rs, row[i].extra & TARVEX_VT_EXTRA_UNDERLINE_MASK, &color);
        tarvex_vt_render_row_wrapped(rs, y);
        ++y;
    }
    GhosttyRenderStateColors colors{};
    colors.size = sizeof(colors);
    ghostty_render_state_colors_get(rs, &colors);
}

} // namespace

void runVtFuzzInput(const uint8_t *data, size_t size)
{
    GhosttyTerminal t = nullptr;
    // Small sizes let short inputs reach wrapping and the scrollback limit: 41 narrow characters
    // already fill more than one row.
    GhosttyTerminalOptions options{};
    options.cols = 40;
    options.rows = 12;
    options.max_scrollback = 50;
    if (ghostty_terminal_new(nullptr, &t, options) != GHOSTTY_SUCCESS)
        return;
    ghostty_terminal_set(t, GHOSTTY_TERMINAL_OPT_WRITE_PTY, reinterpret_cast<const void *>(&writeSink));
    ghostty_terminal_set(t, GHOSTTY_TERMINAL_OPT_SIZE, reinterpret_cast<const void *>(&sizeAnswer));
    GhosttyRenderState rs = nullptr;
    GhosttyRenderStateRowIterator it = nullptr;
    GhosttyRenderStateRowCells cells = nullptr;
    ghostty_render_state_new(nullptr, &rs);
    ghostty_render_state_row_iterator_new(nullptr, &it);
    ghostty_render_state_row_cells_new(nullptr, &cells);

    // Each round uses at least two bytes, so the loop ends; a single byte left over is ignored.
    while (size >= 2) {
        const uint8_t op = data[0];
        // Cut to what is left: a length byte of 200 with 10 bytes remaining gives 8.
        const size_t len = data[1] < size - 2 ? data[1] : size - 2;
        const uint8_t *p = data + 2;
        // Bytes beyond the payload read as 0, so a short record still runs its operation.
        auto at = [&](size_t i) -> uint8_t { return i < len ? p[i] : 0; };
        // Remainders 0 to 3 have no case and fall to the default, which gives plain text the
        // largest share.
        switch (op % 12) {
        // Gives 1 to 512 columns and 1 to 64 rows, never 0. Payload 10, 5, 1 makes 1 + 10 + 256 =
        // 267 columns and 6 rows.
        case 4: tarvex_vt_resize(t, uint16_t(1 + at(0) + 256 * (at(2) & 1)), uint16_t(1 + at(1) % 64)); break;
        case 5: tarvex_vt_scroll_viewport(t, int8_t(at(0))); break;
        case 6: tarvex_vt_clear(t); break;
        case 7:
            ghostty_render_state_update(rs, t);
            readRenderState(rs, it, cells);
            break;
        // A first byte below 200 gives key 0 to 15, the others F1 plus 0 to 25: 200 % 26 is 18.
        case 8: tarvex_vt_key(t, at(0) < 200 ? at(0) % 16 : TARVEX_VT_KEY_F1 + at(0) % 26, at(1) & 7); break;
        // Three bytes, highest first: 01 F6 00 becomes 0x1F600. Values above the Unicode range are
        // possible too.
        case 9: tarvex_vt_char(t, uint32_t(at(0)) << 16 | uint32_t(at(1)) << 8 | at(2), at(3) & 7); break;
        case 10:
            // Bit 0 chooses between move and button. The coordinates are signed, so positions
            // outside the grid occur.
            if (at(0) & 1)
                tarvex_vt_mouse_move(t, int8_t(at(1)), int8_t(at(2)), at(3) & 7);
            else
                tarvex_vt_mouse_button(t, int8_t(at(1)), int8_t(at(2)), at(3) % 7, at(0) & 2, at(4) & 7);
            break;
        case 11:
            tarvex_vt_paste(t, p, len);
            tarvex_vt_focus(t, len & 1);
            break;
        default: tarvex_vt_feed(t, p, len); break;
        }
        data += 2 + len;
        size -= 2 + len;
    }
    // Reads the final screen even if the input never asked for it.
    ghostty_render_state_update(rs, t);
    readRenderState(rs, it, cells);
    ghostty_render_state_row_cells_free(cells);
    ghostty_render_state_row_iterator_free(it);
    ghostty_render_state_free(rs);
    ghostty_terminal_free(t);
}

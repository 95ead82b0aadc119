// Extra exports the terminal view uses: feeding, resizing, input encoding, bulk reads.
#include "tarvex_vt.h"
#include "vt_render_state.h"
#include "vt_terminal.h"

#include <mutex>
#include <new>

extern "C" {

// Checks the arguments of a C call, takes the terminal's lock and passes the work on to the
// terminal object. The feed hands over its lock object by reference, as a unique_lock cannot be
// copied; the other terminal calls keep a scoped guard. The render-state readers at the end take
// no lock and index the state's rows directly, so they check the row, column or slot first.
GhosttyResult tarvex_vt_feed(GhosttyTerminal t, const uint8_t *bytes, size_t len)
{
    // Null bytes are accepted with a length of zero, as an empty feed.
    if (!t || (!bytes && len))
        return GHOSTTY_INVALID_VALUE;
    std::unique_lock guard(t->lock);
    try {
        t->feed(bytes, len, guard);
    } catch (const std::bad_alloc &) {
        // No exception may leave through the C interface, so running out of memory becomes a
        // result code.
        return GHOSTTY_OUT_OF_MEMORY;
    }
    return GHOSTTY_SUCCESS;
}

GhosttyResult tarvex_vt_resize(GhosttyTerminal t, uint16_t cols, uint16_t rows)
{
    if (!t || cols == 0 || rows == 0)
        return GHOSTTY_INVALID_VALUE;
    TerminalLock guard(*t);
    try {
        t->resize(cols, rows);
    } catch (const std::bad_alloc &) {
        return GHOSTTY_OUT_OF_MEMORY;
    }
    return GHOSTTY_SUCCESS;
}

GhosttyResult tarvex_vt_set_colors(GhosttyTerminal t, const GhosttyRenderStateColors *colors)
{
    // The caller's size has to cover the whole struct, or reading the palette would run past its
    // end; a larger size passes.
    if (!t || !colors || colors->size < sizeof(GhosttyRenderStateColors))
        return GHOSTTY_INVALID_VALUE;
    TerminalLock guard(*t);
    t->setBaseColors(*colors);
    return GHOSTTY_SUCCESS;
}

GhosttyResult tarvex_vt_get_modes(GhosttyTerminal t, TarvexVtModes *out)
{
    if (!t || !out)
        return GHOSTTY_INVALID_VALUE;
    TerminalLock guard(*t);
    *out = TarvexVtModes{};
    out->alt_screen = t->altScreen;
    out->cursor_visible = t->modes.cursorVisible;
    out->cursor_blink = t->modes.cursorBlink;
    out->reverse_video = t->modes.reverseVideo;
    out->cursor_shape = t->cursorShape;
    out->mouse_tracking = t->modes.mouseTracking;
    out->scrollback_lines = uint32_t(t->scrollback.size());
    out->viewport_offset = t->viewportOffset;
    out->history_dropped = t->scrollback.dropped();
    return GHOSTTY_SUCCESS;
}

uint32_t tarvex_vt_scroll_viewport(GhosttyTerminal t, int32_t delta)
{
    if (!t)
        return 0;
    TerminalLock guard(*t);
    return t->scrollViewport(delta);
}

void tarvex_vt_clear(GhosttyTerminal t)
{
    if (!t)
        return;
    TerminalLock guard(*t);
    t->clear();
}

void tarvex_vt_key(GhosttyTerminal t, uint32_t key, uint32_t mods)
{
    if (!t)
        return;
    TerminalLock guard(*t);
    t->key(key, mods);
}

void tarvex_vt_char(GhosttyTerminal t, uint32_t codepoint, uint32_t mods)
{
    // Surrogates and values past the last Unicode code point have no UTF-8 form; they are ignored,
    // as is 0.
    if (!t || codepoint == 0 || codepoint > 0x10FFFF || (codepoint >= 0xD800 && codepoint <= 0xDFFF))
        return;
    TerminalLock guard(*t);
    t->character(codepoint, mods);
}

void tarvex_vt_paste(GhosttyTerminal t, const uint8_t *utf8, size_t len)
{
    if (!t || !utf8)
        return;
    TerminalLock guard(*t);
    t->paste(utf8, len);
}

void tarvex_vt_mouse_button(GhosttyTerminal t, int row, int col, int button, bool pressed, uint32_t mods)
{
    if (!t)
        return;
    TerminalLock guard(*t);
    t->mouseButton(row, col, button, pressed, mods);
}

void tarvex_vt_mouse_move(GhosttyTerminal t, int row, int col, uint32_t mods)
{
    if (!t)
        return;
    TerminalLock guard(*t);
    t->mouseMove(row, col, mods);
}

void tarvex_vt_focus(GhosttyTerminal t, bool focused)
{
    if (!t)
        return;
    TerminalLock guard(*t);
    t->focus(focused);
}

const TarvexVtCell *tarvex_vt_render_row(GhosttyRenderState s, uint16_t y, uint16_t *cols)
{
    if (!s || y >= s->rows)
        return nullptr;
    if (cols)
        *cols = s->cols;
    return s->row(y);
}

size_t tarvex_vt_render_cell_text(GhosttyRenderState s, uint16_t y, uint16_t x, uint32_t *out, size_t cap)
{
    if (!s || y >= s->rows || x >= s->cols)
        return 0;
    const TarvexVtCell &cell = s->row(y)[x];
    if (!cell.codepoint)
        return 0;
    size_t n = 0;
    // Counts on after the buffer is full: a base with three marks and a cap of 2 writes two and
    // answers 4. A null out only measures.
    auto emit = [&](uint32_t cp) {
        if (out && n < cap)
            out[n] = cp;
        ++n;
    };
    emit(cell.codepoint);
    // The flag spares plain cells the search; marks are kept per row and matched by column.
    if (cell.flags & TARVEX_VT_FLAG_GRAPHEME)
        for (const auto &e : s->rowInfo[y].extras)
            if (e.col == x)
                for (char32_t m : e.marks)
                    emit(m);
    return n;
}

bool tarvex_vt_render_row_wrapped(GhosttyRenderState s, uint16_t y)
{
    return s && y < s->rows && s->rowInfo[y].wrap;
}

bool tarvex_vt_render_underline_color(GhosttyRenderState s, uint16_t slot, uint32_t *color)
{
    // On failure color keeps its old value, so the answer has to be tested before it is used.
    if (!s || !color || slot == 0 || slot >= s->underlineColors.size())
        return false;
    *color = s->underlineColors[slot];
    return true;
}

} // extern "C"

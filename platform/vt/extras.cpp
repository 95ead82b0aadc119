// Extra exports the terminal view uses: feeding, resizing, input encoding, bulk reads.
#include "tarvex_vt.h"
#include "vt_render_state.h"
#include "vt_terminal.h"

#include <mutex>

namespace {

VTermModifier vtermMods(uint32_t mods)
{
    int m = VTERM_MOD_NONE;
    if (mods & TARVEX_VT_MOD_SHIFT)
        m |= VTERM_MOD_SHIFT;
    if (mods & TARVEX_VT_MOD_ALT)
        m |= VTERM_MOD_ALT;
    if (mods & TARVEX_VT_MOD_CTRL)
        m |= VTERM_MOD_CTRL;
    return VTermModifier(m);
}

VTermKey vtermKey(uint32_t key)
{
    if (key >= TARVEX_VT_KEY_F1 && key < TARVEX_VT_KEY_F1 + 24)
        return VTermKey(VTERM_KEY_FUNCTION(key - TARVEX_VT_KEY_F1 + 1));
    switch (key) {
    case TARVEX_VT_KEY_ENTER: return VTERM_KEY_ENTER;
    case TARVEX_VT_KEY_TAB: return VTERM_KEY_TAB;
    case TARVEX_VT_KEY_BACKSPACE: return VTERM_KEY_BACKSPACE;
    case TARVEX_VT_KEY_ESCAPE: return VTERM_KEY_ESCAPE;
    case TARVEX_VT_KEY_UP: return VTERM_KEY_UP;
    case TARVEX_VT_KEY_DOWN: return VTERM_KEY_DOWN;
    case TARVEX_VT_KEY_LEFT: return VTERM_KEY_LEFT;
    case TARVEX_VT_KEY_RIGHT: return VTERM_KEY_RIGHT;
    case TARVEX_VT_KEY_INSERT: return VTERM_KEY_INS;
    case TARVEX_VT_KEY_DELETE: return VTERM_KEY_DEL;
    case TARVEX_VT_KEY_HOME: return VTERM_KEY_HOME;
    case TARVEX_VT_KEY_END: return VTERM_KEY_END;
    case TARVEX_VT_KEY_PAGE_UP: return VTERM_KEY_PAGEUP;
    case TARVEX_VT_KEY_PAGE_DOWN: return VTERM_KEY_PAGEDOWN;
    default: return VTERM_KEY_NONE;
    }
}

} // namespace

extern "C" {

GhosttyResult tarvex_vt_feed(GhosttyTerminal t, const uint8_t *bytes, size_t len)
{
    if (!t || (!bytes && len))
        return GHOSTTY_INVALID_VALUE;
    std::lock_guard guard(t->lock);
    t->feed(bytes, len);
    return GHOSTTY_SUCCESS;
}

GhosttyResult tarvex_vt_resize(GhosttyTerminal t, uint16_t cols, uint16_t rows)
{
    if (!t || cols == 0 || rows == 0)
        return GHOSTTY_INVALID_VALUE;
    std::lock_guard guard(t->lock);
    t->resize(cols, rows);
    return GHOSTTY_SUCCESS;
}

GhosttyResult tarvex_vt_set_colors(GhosttyTerminal t, const GhosttyRenderStateColors *colors)
{
    if (!t || !colors || colors->size < sizeof(GhosttyRenderStateColors))
        return GHOSTTY_INVALID_VALUE;
    std::lock_guard guard(t->lock);
    t->colors = *colors;
    t->colors.size = sizeof(GhosttyRenderStateColors);
    ++t->layoutGeneration;
    return GHOSTTY_SUCCESS;
}

GhosttyResult tarvex_vt_get_modes(GhosttyTerminal t, TarvexVtModes *out)
{
    if (!t || !out)
        return GHOSTTY_INVALID_VALUE;
    std::lock_guard guard(t->lock);
    *out = TarvexVtModes{};
    out->alt_screen = t->altScreen;
    out->cursor_visible = t->cursorVisible;
    out->cursor_blink = t->cursorBlink;
    out->reverse_video = t->reverseVideo;
    out->cursor_shape = t->cursorShape;
    out->mouse_tracking = t->mouseTracking;
    out->scrollback_lines = uint32_t(t->scrollback.size());
    out->viewport_offset = t->viewportOffset;
    return GHOSTTY_SUCCESS;
}

uint32_t tarvex_vt_scroll_viewport(GhosttyTerminal t, int32_t delta)
{
    if (!t)
        return 0;
    std::lock_guard guard(t->lock);
    return t->scrollViewport(delta);
}

void tarvex_vt_clear(GhosttyTerminal t)
{
    if (!t)
        return;
    std::lock_guard guard(t->lock);
    t->clear();
}

void tarvex_vt_key(GhosttyTerminal t, uint32_t key, uint32_t mods)
{
    const VTermKey k = vtermKey(key);
    if (!t || k == VTERM_KEY_NONE)
        return;
    std::lock_guard guard(t->lock);
    vterm_keyboard_key(t->vt, k, vtermMods(mods));
}

void tarvex_vt_char(GhosttyTerminal t, uint32_t codepoint, uint32_t mods)
{
    if (!t || codepoint == 0 || codepoint > 0x10FFFF)
        return;
    std::lock_guard guard(t->lock);
    vterm_keyboard_unichar(t->vt, codepoint, vtermMods(mods));
}

void tarvex_vt_paste(GhosttyTerminal t, const uint8_t *utf8, size_t len)
{
    if (!t || !utf8)
        return;
    std::lock_guard guard(t->lock);
    t->paste(utf8, len);
}

void tarvex_vt_mouse_button(GhosttyTerminal t, int row, int col, int button, bool pressed, uint32_t mods)
{
    if (!t)
        return;
    std::lock_guard guard(t->lock);
    vterm_mouse_move(t->vt, row, col, vtermMods(mods));
    vterm_mouse_button(t->vt, button, pressed, vtermMods(mods));
}

void tarvex_vt_mouse_move(GhosttyTerminal t, int row, int col, uint32_t mods)
{
    if (!t)
        return;
    std::lock_guard guard(t->lock);
    vterm_mouse_move(t->vt, row, col, vtermMods(mods));
}

void tarvex_vt_focus(GhosttyTerminal t, bool focused)
{
    if (!t)
        return;
    std::lock_guard guard(t->lock);
    if (focused)
        vterm_state_focus_in(t->state);
    else
        vterm_state_focus_out(t->state);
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
    auto emit = [&](uint32_t cp) {
        if (out && n < cap)
            out[n] = cp;
        ++n;
    };
    emit(cell.codepoint);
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

} // extern "C"

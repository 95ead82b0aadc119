// The exported C interface: argument checks, selectors and the sized structures.
#include "tarvex_vt.h"
#include "vt_render_state.h"
#include "vt_terminal.h"

#include <cstddef>
#include <cstring>
#include <mutex>
#include <new>

// These checks pin the byte layout that callers of the C interface rely on, and fail the build if
// a checked field moves or a size changes. The numbers fit 64-bit pointers: a GhosttyString has
// its length at 8.
static_assert(sizeof(GhosttyTerminalOptions) == 16);
static_assert(offsetof(GhosttyTerminalOptions, rows) == 2);
static_assert(offsetof(GhosttyTerminalOptions, max_scrollback) == 8);
static_assert(sizeof(GhosttyColorRgb) == 3);
static_assert(sizeof(GhosttyStyleColor) == 16);
static_assert(offsetof(GhosttyStyleColor, value) == 8);
static_assert(sizeof(GhosttyStyle) == 72);
static_assert(offsetof(GhosttyStyle, fg_color) == 8);
static_assert(offsetof(GhosttyStyle, bg_color) == 24);
static_assert(offsetof(GhosttyStyle, underline_color) == 40);
static_assert(offsetof(GhosttyStyle, bold) == 56);
static_assert(offsetof(GhosttyStyle, faint) == 58);
static_assert(offsetof(GhosttyStyle, inverse) == 60);
static_assert(offsetof(GhosttyStyle, invisible) == 61);
static_assert(offsetof(GhosttyStyle, overline) == 63);
static_assert(offsetof(GhosttyStyle, underline) == 64);
static_assert(sizeof(GhosttyRenderStateColors) == 792);
static_assert(offsetof(GhosttyRenderStateColors, background) == 8);
static_assert(offsetof(GhosttyRenderStateColors, foreground) == 11);
static_assert(offsetof(GhosttyRenderStateColors, cursor) == 14);
static_assert(offsetof(GhosttyRenderStateColors, cursor_has_value) == 17);
static_assert(offsetof(GhosttyRenderStateColors, palette) == 18);
static_assert(sizeof(GhosttyString) == 16);
static_assert(offsetof(GhosttyString, len) == 8);
static_assert(sizeof(TarvexVtCell) == 16);

namespace {

// Raw cell: bits 0-23 code point (or the background colour of a colour-only cell),
// 24-25 content tag, 26-27 wide, 28 has styling, 29 protected, 30 has text, 31 hyperlink,
// 32-47 style id, 48-49 semantic content.
constexpr int kTagShift = 24, kWideShift = 26, kStyledBit = 28, kProtectedBit = 29, kTextBit = 30,
              kHyperlinkBit = 31, kStyleIdShift = 32, kSemanticShift = 48;
// Raw row: flag bits, and the semantic prompt kind in bits 9-10.
enum : uint64_t {
    // ghostty_render_state_row_get packs these bits and ghostty_row_get unpacks them, so a change
    // here alters both sides of the raw value.
    kRowWrap = 1,
    kRowWrapCont = 2,
    kRowGrapheme = 4,
    kRowStyled = 8,
    kRowHyperlink = 16,
    kRowKittyPlaceholder = 32,
    kRowDirty = 256,
};
constexpr int kRowSemanticShift = 9;

// The flags that make up a look. Wide, protected, hyperlink and grapheme flags are left out: they
// are carried elsewhere in the raw cell and do not give a cell a style.
constexpr uint16_t kStyleFlags = TARVEX_VT_FLAG_BOLD | TARVEX_VT_FLAG_ITALIC | TARVEX_VT_FLAG_FAINT
                                 | TARVEX_VT_FLAG_BLINK | TARVEX_VT_FLAG_INVERSE | TARVEX_VT_FLAG_INVISIBLE
                                 | TARVEX_VT_FLAG_STRIKE | TARVEX_VT_FLAG_OVERLINE
                                 | TARVEX_VT_FLAG_UNDERLINE_MASK;

bool hasStyle(const TarvexVtCell &c)
{
    return c.fg || c.bg || (c.flags & kStyleFlags) || (c.extra & TARVEX_VT_EXTRA_UNDERLINE_MASK);
}

// An empty cell with nothing but a background needs no style: rawCell puts the colour where the
// code point would go and fillStyle returns an empty style. Adding bold, a foreground or a width
// makes it an ordinary cell again.
bool colorOnly(const TarvexVtCell &c)
{
    return c.codepoint == 0 && c.bg && !c.fg && !(c.flags & (kStyleFlags | TARVEX_VT_FLAG_WIDE_MASK))
           && !(c.extra & TARVEX_VT_EXTRA_UNDERLINE_MASK);
}

// Hashes the cell's style fields into 16 bits with no table behind it, so the same fields give the
// same id in any row or update. Different styles can share an id, so equal ids do not prove equal
// styles.
uint16_t styleId(const TarvexVtCell &c)
{
    if (!hasStyle(c))
        return 0;
    uint32_t h = c.fg * 2654435761u ^ c.bg * 40503u ^ (c.flags & kStyleFlags)
                 ^ uint32_t(c.extra & TARVEX_VT_EXTRA_UNDERLINE_MASK) << 16;
    // Folds the upper half into the lower, since only the low 16 bits are kept. A low half of zero
    // becomes 1, as 0 would read as unstyled.
    h ^= h >> 16;
    return uint16_t(h) ? uint16_t(h) : 1;
}

uint64_t rawCell(const TarvexVtCell &c)
{
    uint64_t raw = 0;
    // The styled and text bits and the style id stay zero in this branch. A background of RGB
    // 0x102030 leaves 0x102030 in the low 24 bits; a palette colour leaves its index there.
    if (colorOnly(c)) {
        const bool rgb = (c.bg & TARVEX_VT_COLOR_TAG_MASK) == TARVEX_VT_COLOR_RGB;
        raw |= uint64_t(c.bg & 0xFFFFFF);
        raw |= uint64_t(rgb ? GHOSTTY_CELL_CONTENT_BG_COLOR_RGB : GHOSTTY_CELL_CONTENT_BG_COLOR_PALETTE) << kTagShift;
    } else {
        raw |= uint64_t(c.codepoint & 0xFFFFFF);
        const auto tag = (c.flags & TARVEX_VT_FLAG_GRAPHEME) ? GHOSTTY_CELL_CONTENT_CODEPOINT_GRAPHEME
                                                             : GHOSTTY_CELL_CONTENT_CODEPOINT;
        raw |= uint64_t(tag) << kTagShift;
        if (hasStyle(c))
            raw |= uint64_t(1) << kStyledBit;
        if (c.codepoint)
            raw |= uint64_t(1) << kTextBit;
        raw |= uint64_t(styleId(c)) << kStyleIdShift;
    }
    raw |= uint64_t((c.flags & TARVEX_VT_FLAG_WIDE_MASK) >> TARVEX_VT_FLAG_WIDE_SHIFT) << kWideShift;
    if (c.flags & TARVEX_VT_FLAG_PROTECTED)
        raw |= uint64_t(1) << kProtectedBit;
    if (c.flags & TARVEX_VT_FLAG_HYPERLINK)
        raw |= uint64_t(1) << kHyperlinkBit;
    raw |= uint64_t((c.extra >> TARVEX_VT_EXTRA_SEMANTIC_SHIFT) & 3) << kSemanticShift;
    return raw;
}

// The tag bits choose how the low bits are read: a palette index from the lowest byte, or RGB from
// three bytes, so 0x102030 gives red 0x10, green 0x20 and blue 0x30. Any other tag means no
// colour.
GhosttyStyleColor styleColor(uint32_t color)
{
    GhosttyStyleColor out{};
    switch (color & TARVEX_VT_COLOR_TAG_MASK) {
    case TARVEX_VT_COLOR_PALETTE:
        out.tag = GHOSTTY_STYLE_COLOR_PALETTE;
        out.value.palette = uint8_t(color);
        break;
    case TARVEX_VT_COLOR_RGB:
        out.tag = GHOSTTY_STYLE_COLOR_RGB;
        out.value.rgb = {uint8_t(color >> 16), uint8_t(color >> 8), uint8_t(color)};
        break;
    default: out.tag = GHOSTTY_STYLE_COLOR_NONE; break;
    }
    return out;
}

void fillStyle(const GhosttyRenderStateImpl &state, const TarvexVtCell &c, GhosttyStyle *out)
{
    // The caller's size is kept across the clearing. Only this library's sizeof is cleared, so the
    // tail of a larger structure is left as it was.
    const uint64_t size = out->size;
    std::memset(out, 0, sizeof(GhosttyStyle));
    out->size = size;
    if (colorOnly(c))
        return; // the colour travels in the raw cell
    out->fg_color = styleColor(c.fg);
    out->bg_color = styleColor(c.bg);
    // This is a slot number, not a colour. Slot 0 means no underline colour, and a slot beyond the
    // table leaves the field zeroed.
    const size_t slot = c.extra & TARVEX_VT_EXTRA_UNDERLINE_MASK;
    if (slot && slot < state.underlineColors.size())
        out->underline_color = styleColor(state.underlineColors[slot]);
    out->bold = c.flags & TARVEX_VT_FLAG_BOLD;
    out->italic = c.flags & TARVEX_VT_FLAG_ITALIC;
    out->faint = c.flags & TARVEX_VT_FLAG_FAINT;
    out->blink = c.flags & TARVEX_VT_FLAG_BLINK;
    out->inverse = c.flags & TARVEX_VT_FLAG_INVERSE;
    out->invisible = c.flags & TARVEX_VT_FLAG_INVISIBLE;
    out->strikethrough = c.flags & TARVEX_VT_FLAG_STRIKE;
    out->overline = c.flags & TARVEX_VT_FLAG_OVERLINE;
    out->underline = (c.flags & TARVEX_VT_FLAG_UNDERLINE_MASK) >> TARVEX_VT_FLAG_UNDERLINE_SHIFT;
}

// Options carry the callback's function pointer itself as the value.
template <typename Fn>
Fn callback(const void *value)
{
    // Copies the bits of the pointer itself, not what it points to, because C++ does not promise a
    // cast between object and function pointers. A null value gives a null callback.
    Fn fn;
    static_assert(sizeof fn == sizeof value);
    std::memcpy(&fn, &value, sizeof fn);
    return fn;
}

// T sets how many bytes are written, so the type used at each call is part of the interface: the
// caller's storage has to match it. Copying bytes puts no alignment demand on out.
template <typename T>
GhosttyResult put(void *out, T value)
{
    std::memcpy(out, &value, sizeof(T));
    return GHOSTTY_SUCCESS;
}

// Gives null before the first next, when x is -1, past the last column, and while no state is
// bound. The limits are read from the state at each call, so a position left outside by a smaller
// grid is refused too.
const TarvexVtCell *currentCell(GhosttyRenderStateRowCells cells)
{
    auto *s = cells ? cells->state : nullptr;
    if (!s || cells->y < 0 || cells->y >= s->rows || cells->x < 0 || cells->x >= s->cols)
        return nullptr;
    return s->row(cells->y) + cells->x;
}

} // namespace

extern "C" {

GhosttyResult ghostty_terminal_new(const GhosttyAllocator *, GhosttyTerminal *out, GhosttyTerminalOptions options)
{
    if (!out || options.cols == 0 || options.rows == 0)
        return GHOSTTY_INVALID_VALUE;
    // An exception must not cross the C boundary, so running out of memory becomes a result code
    // and a null handle.
    try {
        *out = new GhosttyTerminalImpl(options.cols, options.rows, options.max_scrollback);
    } catch (const std::bad_alloc &) {
        *out = nullptr;
        return GHOSTTY_OUT_OF_MEMORY;
    }
    return GHOSTTY_SUCCESS;
}

GhosttyResult ghostty_terminal_set(GhosttyTerminal t, uint32_t option, const void *value)
{
    if (!t)
        return GHOSTTY_INVALID_VALUE;
    TerminalLock guard(*t);
    switch (option) {
    case GHOSTTY_TERMINAL_OPT_WRITE_PTY: t->onWritePty = callback<GhosttyTerminalWritePtyFn>(value); break;
    case GHOSTTY_TERMINAL_OPT_BELL: t->onBell = callback<GhosttyTerminalBellFn>(value); break;
    case GHOSTTY_TERMINAL_OPT_TITLE_CHANGED:
        t->onTitleChanged = callback<GhosttyTerminalTitleChangedFn>(value);
        break;
    case GHOSTTY_TERMINAL_OPT_SIZE: t->onSize = callback<GhosttyTerminalSizeFn>(value); break;
    case GHOSTTY_TERMINAL_OPT_COLOR_SCHEME:
        t->onColorScheme = callback<GhosttyTerminalColorSchemeFn>(value);
        break;
    case GHOSTTY_TERMINAL_OPT_DEVICE_ATTRIBUTES:
        t->onDeviceAttributes = callback<GhosttyTerminalDeviceAttributesFn>(value);
        break;
    case GHOSTTY_TERMINAL_OPT_ENQUIRY: t->onEnquiry = callback<GhosttyTerminalEnquiryFn>(value); break;
    case GHOSTTY_TERMINAL_OPT_XTVERSION:
        t->onXtversion = callback<GhosttyTerminalXtversionFn>(value);
        break;
    default: return GHOSTTY_INVALID_VALUE;
    }
    return GHOSTTY_SUCCESS;
}

GhosttyResult ghostty_terminal_get(GhosttyTerminal t, uint32_t data, void *out)
{
    if (!t || !out)
        return GHOSTTY_INVALID_VALUE;
    TerminalLock guard(*t);
    if (data != GHOSTTY_TERMINAL_DATA_TITLE)
        return GHOSTTY_INVALID_VALUE;
    // Lends the terminal's own title bytes without copying them. They stay valid only while the
    // title is unchanged and the terminal exists, and the lock ends with this call. An empty title
    // gives a null pointer and length 0.
    GhosttyString s{t->title.empty() ? nullptr : reinterpret_cast<const uint8_t *>(t->title.data()),
                    t->title.size()};
    return put(out, s);
}

void ghostty_terminal_free(GhosttyTerminal t) { delete t; }

GhosttyResult ghostty_render_state_new(const GhosttyAllocator *, GhosttyRenderState *out)
{
    if (!out)
        return GHOSTTY_INVALID_VALUE;
    *out = new (std::nothrow) GhosttyRenderStateImpl();
    return *out ? GHOSTTY_SUCCESS : GHOSTTY_OUT_OF_MEMORY;
}

GhosttyResult ghostty_render_state_update(GhosttyRenderState s, GhosttyTerminal t)
{
    if (!s || !t)
        return GHOSTTY_INVALID_VALUE;
    // The terminal is locked for the update alone. The getters below take no lock, so the caller
    // has to keep them from overlapping an update of the same state.
    TerminalLock guard(*t);
    try {
        s->update(*t);
    } catch (const std::bad_alloc &) {
        return GHOSTTY_OUT_OF_MEMORY;
    }
    return GHOSTTY_SUCCESS;
}

GhosttyResult ghostty_render_state_get(GhosttyRenderState s, uint32_t data, void *out)
{
    if (!s || !out)
        return GHOSTTY_INVALID_VALUE;
    switch (data) {
    case GHOSTTY_RENDER_STATE_DATA_COLS: return put<uint16_t>(out, s->cols);
    case GHOSTTY_RENDER_STATE_DATA_ROWS: return put<uint16_t>(out, s->rows);
    case GHOSTTY_RENDER_STATE_DATA_DIRTY: return put<uint32_t>(out, s->dirty);
    case GHOSTTY_RENDER_STATE_DATA_ROW_ITERATOR: {
        // Here out is read as well: it holds an iterator the caller has already made. The iterator
        // is bound to this state and rewound to before row 0, so one iterator can serve many
        // passes, and the state has to outlive its use.
        auto *it = *static_cast<GhosttyRenderStateRowIterator *>(out);
        if (!it)
            return GHOSTTY_INVALID_VALUE;
        it->state = s;
        it->y = -1;
        return GHOSTTY_SUCCESS;
    }
    case GHOSTTY_RENDER_STATE_DATA_CURSOR_VISUAL_STYLE: return put<uint32_t>(out, s->cursorStyle);
    case GHOSTTY_RENDER_STATE_DATA_CURSOR_VISIBLE: return put<bool>(out, s->cursorVisible);
    case GHOSTTY_RENDER_STATE_DATA_CURSOR_BLINKING: return put<bool>(out, s->cursorBlinking);
    case GHOSTTY_RENDER_STATE_DATA_CURSOR_PASSWORD_INPUT: return put<bool>(out, false);
    case GHOSTTY_RENDER_STATE_DATA_CURSOR_VIEWPORT_HAS_VALUE: return put<bool>(out, s->cursorInViewport);
    case GHOSTTY_RENDER_STATE_DATA_CURSOR_VIEWPORT_X:
        // With the cursor outside the viewport nothing is written, so out keeps its old contents
        // and the result has to be checked.
        return s->cursorInViewport ? put<uint16_t>(out, s->cursorX) : GHOSTTY_NO_VALUE;
    case GHOSTTY_RENDER_STATE_DATA_CURSOR_VIEWPORT_Y:
        return s->cursorInViewport ? put<uint16_t>(out, s->cursorY) : GHOSTTY_NO_VALUE;
    case GHOSTTY_RENDER_STATE_DATA_CURSOR_VIEWPORT_WIDE_TAIL:
        return s->cursorInViewport ? put<bool>(out, s->cursorOnWideTail) : GHOSTTY_NO_VALUE;
    default: return GHOSTTY_INVALID_VALUE;
    }
}

GhosttyResult ghostty_render_state_colors_get(GhosttyRenderState s, GhosttyRenderStateColors *out)
{
    if (!s || !out || out->size < sizeof(GhosttyRenderStateColors))
        return GHOSTTY_INVALID_VALUE;
    // The copy overwrites the whole structure, size field included, so the caller's own value is
    // saved and put back.
    const uint64_t size = out->size;
    *out = s->colors;
    out->size = size;
    return GHOSTTY_SUCCESS;
}

void ghostty_render_state_free(GhosttyRenderState s) { delete s; }

GhosttyResult ghostty_render_state_row_iterator_new(const GhosttyAllocator *, GhosttyRenderStateRowIterator *out)
{
    if (!out)
        return GHOSTTY_INVALID_VALUE;
    *out = new (std::nothrow) GhosttyRenderStateRowIteratorImpl();
    return *out ? GHOSTTY_SUCCESS : GHOSTTY_OUT_OF_MEMORY;
}

bool ghostty_render_state_row_iterator_next(GhosttyRenderStateRowIterator it)
{
    // Starting from -1, a state of 3 rows gives true for rows 0, 1 and 2, then false at 3. This
    // test then keeps y at 3 however often next is called.
    if (!it || !it->state || it->y >= it->state->rows)
        return false;
    return ++it->y < it->state->rows;
}

void ghostty_render_state_row_iterator_free(GhosttyRenderStateRowIterator it) { delete it; }

GhosttyResult ghostty_render_state_row_get(GhosttyRenderStateRowIterator it, uint32_t data, void *out)
{
    if (!it || !out || !it->state || it->y < 0 || it->y >= it->state->rows)
        return GHOSTTY_INVALID_VALUE;
    const auto &info = it->state->rowInfo[it->y];
    switch (data) {
    case GHOSTTY_RENDER_STATE_ROW_DATA_DIRTY: return put<bool>(out, info.dirty);
    case GHOSTTY_RENDER_STATE_ROW_DATA_RAW: {
        // A wrapped, dirty row of semantic kind 1 packs to 1 + 256 + 512 = 769 if no other flag
        // applies. Reading does not clear the dirty flag.
        uint64_t raw = 0;
        if (info.wrap)
            raw |= kRowWrap;
        if (info.wrapContinuation)
            raw |= kRowWrapCont;
        if (!info.extras.empty())
            raw |= kRowGrapheme;
        if (info.styled)
            raw |= kRowStyled;
        if (info.hyperlink)
            raw |= kRowHyperlink;
        if (info.kittyPlaceholder)
            raw |= kRowKittyPlaceholder;
        if (info.dirty)
            raw |= kRowDirty;
        raw |= uint64_t(info.semantic & 3) << kRowSemanticShift;
        return put<uint64_t>(out, raw);
    }
    case GHOSTTY_RENDER_STATE_ROW_DATA_CELLS: {
        // As with the row iterator, the caller passes a cells object it has made. It is rewound to
        // before column 0 and stays on this row even when the iterator moves on.
        auto *cells = *static_cast<GhosttyRenderStateRowCells *>(out);
        if (!cells)
            return GHOSTTY_INVALID_VALUE;
        cells->state = it->state;
        cells->y = it->y;
        cells->x = -1;
        return GHOSTTY_SUCCESS;
    }
    default: return GHOSTTY_INVALID_VALUE;
    }
}

GhosttyResult ghostty_render_state_row_cells_new(const GhosttyAllocator *, GhosttyRenderStateRowCells *out)
{
    if (!out)
        return GHOSTTY_INVALID_VALUE;
    *out = new (std::nothrow) GhosttyRenderStateRowCellsImpl();
    return *out ? GHOSTTY_SUCCESS : GHOSTTY_OUT_OF_MEMORY;
}

bool ghostty_render_state_row_cells_next(GhosttyRenderStateRowCells cells)
{
    // Works as the row iterator does: with 80 columns x runs from 0 to 79, then rests at 80.
    if (!cells || !cells->state || cells->x >= cells->state->cols)
        return false;
    return ++cells->x < cells->state->cols;
}

GhosttyResult ghostty_render_state_row_cells_get(GhosttyRenderStateRowCells cells, uint32_t data, void *out)
{
    const TarvexVtCell *cell = currentCell(cells);
    if (!cell || !out)
        return GHOSTTY_INVALID_VALUE;
    // The extras list is searched only for cells flagged as graphemes, and it is matched by
    // column.
    const auto *extra = (cell->flags & TARVEX_VT_FLAG_GRAPHEME)
                            ? [&]() -> const tarvex::vt::CellExtra * {
                                  for (const auto &e : cells->state->rowInfo[cells->y].extras)
                                      if (e.col == cells->x)
                                          return &e;
                                  return nullptr;
                              }()
                            : nullptr;
    // The base code point plus its marks: e with one combining accent counts 2, a plain letter 1
    // and an empty cell 0.
    const uint32_t count = cell->codepoint ? 1 + uint32_t(extra ? extra->marks.size() : 0) : 0;
    switch (data) {
    case GHOSTTY_RENDER_STATE_ROW_CELLS_DATA_RAW: return put<uint64_t>(out, rawCell(*cell));
    case GHOSTTY_RENDER_STATE_ROW_CELLS_DATA_STYLE: {
        auto *style = static_cast<GhosttyStyle *>(out);
        if (style->size < sizeof(GhosttyStyle))
            return GHOSTTY_INVALID_VALUE;
        fillStyle(*cells->state, *cell, style);
        return GHOSTTY_SUCCESS;
    }
    case GHOSTTY_RENDER_STATE_ROW_CELLS_DATA_GRAPHEMES_LEN: return put<uint32_t>(out, count);
    case GHOSTTY_RENDER_STATE_ROW_CELLS_DATA_GRAPHEMES_BUF: {
        // The caller's buffer needs room for as many 32-bit values as GRAPHEMES_LEN reports; no
        // length is passed in. The loop reaches extra only when count is above 1, which means it
        // was found.
        auto *buf = static_cast<uint32_t *>(out);
        if (count > 0)
            buf[0] = cell->codepoint;
        for (uint32_t i = 1; i < count; ++i)
            buf[i] = extra->marks[i - 1];
        return GHOSTTY_SUCCESS;
    }
    default: return GHOSTTY_INVALID_VALUE;
    }
}

void ghostty_render_state_row_cells_free(GhosttyRenderStateRowCells cells) { delete cells; }

// Works on the packed value alone, so a saved row value can be read after later updates.
// Converting to bool tests for non-zero, which matters for kRowDirty: its bit 8 would be lost in a
// cast to one byte.
GhosttyResult ghostty_row_get(GhosttyRow row, uint32_t data, void *out)
{
    if (!out)
        return GHOSTTY_INVALID_VALUE;
    switch (data) {
    case GHOSTTY_ROW_DATA_WRAP: return put<bool>(out, row & kRowWrap);
    case GHOSTTY_ROW_DATA_WRAP_CONTINUATION: return put<bool>(out, row & kRowWrapCont);
    case GHOSTTY_ROW_DATA_GRAPHEME: return put<bool>(out, row & kRowGrapheme);
    case GHOSTTY_ROW_DATA_STYLED: return put<bool>(out, row & kRowStyled);
    case GHOSTTY_ROW_DATA_HYPERLINK: return put<bool>(out, row & kRowHyperlink);
    case GHOSTTY_ROW_DATA_SEMANTIC_PROMPT: return put<uint32_t>(out, uint32_t(row >> kRowSemanticShift) & 3);
    case GHOSTTY_ROW_DATA_KITTY_VIRTUAL_PLACEHOLDER: return put<bool>(out, row & kRowKittyPlaceholder);
    case GHOSTTY_ROW_DATA_DIRTY: return put<bool>(out, row & kRowDirty);
    default: return GHOSTTY_INVALID_VALUE;
    }
}

GhosttyResult ghostty_cell_get(GhosttyCell cell, uint32_t data, void *out)
{
    if (!out)
        return GHOSTTY_INVALID_VALUE;
    const uint32_t tag = uint32_t(cell >> kTagShift) & 3;
    // Both colour tags reuse the low 24 bits, so the code point is reported as 0 for them instead
    // of exposing the colour as text.
    const bool colorTag = tag == GHOSTTY_CELL_CONTENT_BG_COLOR_PALETTE || tag == GHOSTTY_CELL_CONTENT_BG_COLOR_RGB;
    switch (data) {
    case GHOSTTY_CELL_DATA_CODEPOINT: return put<uint32_t>(out, colorTag ? 0 : uint32_t(cell & 0xFFFFFF));
    case GHOSTTY_CELL_DATA_CONTENT_TAG: return put<uint32_t>(out, tag);
    case GHOSTTY_CELL_DATA_WIDE: return put<uint32_t>(out, uint32_t(cell >> kWideShift) & 3);
    case GHOSTTY_CELL_DATA_HAS_TEXT: return put<bool>(out, (cell >> kTextBit) & 1);
    case GHOSTTY_CELL_DATA_HAS_STYLING: return put<bool>(out, (cell >> kStyledBit) & 1);
    case GHOSTTY_CELL_DATA_STYLE_ID: return put<uint16_t>(out, uint16_t(cell >> kStyleIdShift));
    case GHOSTTY_CELL_DATA_HAS_HYPERLINK: return put<bool>(out, (cell >> kHyperlinkBit) & 1);
    case GHOSTTY_CELL_DATA_PROTECTED: return put<bool>(out, (cell >> kProtectedBit) & 1);
    case GHOSTTY_CELL_DATA_SEMANTIC_CONTENT: return put<uint32_t>(out, uint32_t(cell >> kSemanticShift) & 3);
    case GHOSTTY_CELL_DATA_COLOR_PALETTE:
        // A palette index or RGB value exists only under its own tag; the background of a styled
        // cell comes from its GhosttyStyle.
        if (tag != GHOSTTY_CELL_CONTENT_BG_COLOR_PALETTE)
            return GHOSTTY_NO_VALUE;
        return put<uint8_t>(out, uint8_t(cell));
    case GHOSTTY_CELL_DATA_COLOR_RGB:
        if (tag != GHOSTTY_CELL_CONTENT_BG_COLOR_RGB)
            return GHOSTTY_NO_VALUE;
        return put(out, GhosttyColorRgb{uint8_t(cell >> 16), uint8_t(cell >> 8), uint8_t(cell)});
    default: return GHOSTTY_INVALID_VALUE;
    }
}

void ghostty_color_rgb_get(GhosttyColorRgb color, uint8_t *r, uint8_t *g, uint8_t *b)
{
    // A null pointer skips that component, so a caller can ask for just one.
    if (r)
        *r = color.r;
    if (g)
        *g = color.g;
    if (b)
        *b = color.b;
}

// This library makes no encoders; freeing is accepted so callers can close uniformly.
void ghostty_key_encoder_free(GhosttyKeyEncoder) {}
void ghostty_mouse_encoder_free(GhosttyMouseEncoder) {}

} // extern "C"

/*
 * Gives the app typed calls into the native terminal library, whose functions are looked up by
 * name at run time. Each wrapper resolves its symbol on its first call, keeps the pointer in a
 * local static and forwards its arguments, casting enum selectors to uint32_t. A status comes back
 * as int32_t and passes through ghosttyFromValue; the wrappers return a failed one to their
 * caller, and ghosttyCheckResult is what turns it into an exception. The tables give enum values
 * their names. Handles have no owner here, so a caller pairs each `new` with its `free`.
 */
#include "emulator/ghostty_bindings.h"

#include "core/failure_kind.h"
#include "emulator/native_library.h"

namespace {

// The cast is unchecked: the compiler cannot compare `Fn` with the library's real function, so a
// wrong parameter type or count shows only as undefined behaviour at the call. The symbol name and
// the signature at each use have to change together with the library.
template <typename Fn>
Fn bind(const char *symbol)
{
    return reinterpret_cast<Fn>(NativeLibrary::resolve(symbol));
}

// `#m` takes the argument as it is spelled, so GHOSTTY_MEMBER(GHOSTTY_SUCCESS) becomes
// {GHOSTTY_SUCCESS, "GHOSTTY_SUCCESS"} and a name cannot drift from its value.
#define GHOSTTY_MEMBER(m) GhosttyEnumMember{m, #m}

// These tables are compile-time constants with static lifetime, so they can be read at any moment,
// even while other static objects are still being built. A member the library adds to one of the
// enums has no name here until its table gets an entry.
constexpr GhosttyEnumMember kResult[] = {GHOSTTY_MEMBER(GHOSTTY_SUCCESS), GHOSTTY_MEMBER(GHOSTTY_OUT_OF_MEMORY),
                                         GHOSTTY_MEMBER(GHOSTTY_INVALID_VALUE), GHOSTTY_MEMBER(GHOSTTY_OUT_OF_SPACE),
                                         GHOSTTY_MEMBER(GHOSTTY_NO_VALUE)};
constexpr GhosttyEnumMember kDirty[] = {GHOSTTY_MEMBER(GHOSTTY_RENDER_STATE_DIRTY_FALSE),
                                        GHOSTTY_MEMBER(GHOSTTY_RENDER_STATE_DIRTY_PARTIAL),
                                        GHOSTTY_MEMBER(GHOSTTY_RENDER_STATE_DIRTY_FULL)};
constexpr GhosttyEnumMember kCursorStyleMembers[] = {
    GHOSTTY_MEMBER(GHOSTTY_RENDER_STATE_CURSOR_VISUAL_STYLE_BAR),
    GHOSTTY_MEMBER(GHOSTTY_RENDER_STATE_CURSOR_VISUAL_STYLE_BLOCK),
    GHOSTTY_MEMBER(GHOSTTY_RENDER_STATE_CURSOR_VISUAL_STYLE_UNDERLINE),
    GHOSTTY_MEMBER(GHOSTTY_RENDER_STATE_CURSOR_VISUAL_STYLE_BLOCK_HOLLOW)};
constexpr GhosttyEnumMember kSemanticPrompt[] = {GHOSTTY_MEMBER(GHOSTTY_ROW_SEMANTIC_NONE),
                                                 GHOSTTY_MEMBER(GHOSTTY_ROW_SEMANTIC_PROMPT),
                                                 GHOSTTY_MEMBER(GHOSTTY_ROW_SEMANTIC_PROMPT_CONTINUATION)};
constexpr GhosttyEnumMember kContentTag[] = {
    GHOSTTY_MEMBER(GHOSTTY_CELL_CONTENT_CODEPOINT), GHOSTTY_MEMBER(GHOSTTY_CELL_CONTENT_CODEPOINT_GRAPHEME),
    GHOSTTY_MEMBER(GHOSTTY_CELL_CONTENT_BG_COLOR_PALETTE), GHOSTTY_MEMBER(GHOSTTY_CELL_CONTENT_BG_COLOR_RGB)};
constexpr GhosttyEnumMember kWide[] = {GHOSTTY_MEMBER(GHOSTTY_CELL_WIDE_NARROW), GHOSTTY_MEMBER(GHOSTTY_CELL_WIDE_WIDE),
                                       GHOSTTY_MEMBER(GHOSTTY_CELL_WIDE_SPACER_TAIL),
                                       GHOSTTY_MEMBER(GHOSTTY_CELL_WIDE_SPACER_HEAD)};
constexpr GhosttyEnumMember kSemanticContent[] = {GHOSTTY_MEMBER(GHOSTTY_CELL_SEMANTIC_OUTPUT),
                                                  GHOSTTY_MEMBER(GHOSTTY_CELL_SEMANTIC_INPUT),
                                                  GHOSTTY_MEMBER(GHOSTTY_CELL_SEMANTIC_PROMPT)};
constexpr GhosttyEnumMember kStyleColorTag[] = {GHOSTTY_MEMBER(GHOSTTY_STYLE_COLOR_NONE),
                                                GHOSTTY_MEMBER(GHOSTTY_STYLE_COLOR_PALETTE),
                                                GHOSTTY_MEMBER(GHOSTTY_STYLE_COLOR_RGB)};
constexpr GhosttyEnumMember kUnderline[] = {
    GHOSTTY_MEMBER(GHOSTTY_SGR_UNDERLINE_NONE), GHOSTTY_MEMBER(GHOSTTY_SGR_UNDERLINE_SINGLE),
    GHOSTTY_MEMBER(GHOSTTY_SGR_UNDERLINE_DOUBLE), GHOSTTY_MEMBER(GHOSTTY_SGR_UNDERLINE_CURLY),
    GHOSTTY_MEMBER(GHOSTTY_SGR_UNDERLINE_DOTTED), GHOSTTY_MEMBER(GHOSTTY_SGR_UNDERLINE_DASHED)};

#undef GHOSTTY_MEMBER

} // namespace

// Ties an enum's spelled type name to its table: GHOSTTY_ENUM_INFO(GhosttyCellWide, kWide) answers
// "GhosttyCellWide" with the four kWide members. `info` is built on first use and lives until the
// process ends, so the returned reference stays valid. The specialisations stand outside the
// unnamed namespace because they must belong to the namespace of the template they specialise.
#define GHOSTTY_ENUM_INFO(E, table)                                                                                \
    template <>                                                                                                    \
    const GhosttyEnumInfo &ghosttyEnumInfo<E>()                                                                    \
    {                                                                                                              \
        static const GhosttyEnumInfo info{#E, table};                                                              \
        return info;                                                                                               \
    }
GHOSTTY_ENUM_INFO(GhosttyResult, kResult)
GHOSTTY_ENUM_INFO(GhosttyRenderStateDirty, kDirty)
GHOSTTY_ENUM_INFO(GhosttyRenderStateCursorVisualStyle, kCursorStyleMembers)
GHOSTTY_ENUM_INFO(GhosttyRowSemanticPrompt, kSemanticPrompt)
GHOSTTY_ENUM_INFO(GhosttyCellContentTag, kContentTag)
GHOSTTY_ENUM_INFO(GhosttyCellWide, kWide)
GHOSTTY_ENUM_INFO(GhosttyCellSemanticContent, kSemanticContent)
GHOSTTY_ENUM_INFO(GhosttyStyleColorTag, kStyleColorTag)
GHOSTTY_ENUM_INFO(GhosttySgrUnderline, kUnderline)
#undef GHOSTTY_ENUM_INFO

void ghosttyUnknownValue(const char *enumName, int64_t value)
{
    // The value 9 for GhosttyResult reads "Unknown value for GhosttyResult: 9". The throw below is
    // the only way out of this function, so nothing after a call to it runs.
    const QString said = QStringLiteral("Unknown value for %1: %2").arg(QLatin1String(enumName)).arg(value);
    throw GhosttyVt::ArgumentError(FailureKind::TerminalEngineFailed, said, {}, said);
}

// The base class is built before the members, so both texts read `operation` while it is still
// whole and only then is it moved into `_operation`. The two-argument arg() fills both places in
// one pass, so a "%2" inside `operation` would stay as it is.
GhosttyVtError::GhosttyVtError(QString operation, GhosttyResult result)
    : AppError(FailureKind::TerminalEngineFailed,
               QStringLiteral("GhosttyVtError(operation: %1, result: %2)").arg(operation, ghosttyEnumText(result)), {},
               operation + QStringLiteral(": ") + ghosttyEnumText(result)),
      _operation(std::move(operation)), _result(result)
{
}

QString GhosttyVtError::toString() const { return message(); }

// Only GHOSTTY_SUCCESS passes. GHOSTTY_NO_VALUE and GHOSTTY_OUT_OF_SPACE throw like the rest, so a
// caller for whom one of them is an ordinary answer must look at the result itself before coming
// here. The exception holds its own copy of `operation`.
void ghosttyCheckResult(GhosttyResult result, const char *operation)
{
    if (result != GHOSTTY_SUCCESS)
        throw GhosttyVtError(QLatin1String(operation), result);
}

// On success the handle is in `*out`, and the caller gives it back through ghostty_terminal_free.
// `options` crosses by value, so its layout must be exactly the one the library was built with.
GhosttyResult GhosttyBindings::ghostty_terminal_new(const GhosttyAllocator *allocator, GhosttyTerminal *out, GhosttyTerminalOptions options)
{
    // Initialised once, on the first call, even if several threads arrive together. If the lookup
    // throws, the static stays uninitialised and the next call tries again. The same holds for
    // `fn` in every wrapper below.
    static const auto fn = bind<int32_t (*)(const GhosttyAllocator *, GhosttyTerminal *, GhosttyTerminalOptions)>("ghostty_terminal_new");
    // The pointer type says int32_t, not GhosttyResult, so an unexpected status arrives as a plain
    // number and can be examined before it becomes an enum value.
    return ghosttyFromValue<GhosttyResult>(fn(allocator, out, options));
}

// What `value` must point to depends on `option`; behind a const void * the compiler cannot check
// that the two agree.
GhosttyResult GhosttyBindings::ghostty_terminal_set(GhosttyTerminal terminal, GhosttyTerminalOption option, const void *value)
{
    static const auto fn = bind<int32_t (*)(GhosttyTerminal, uint32_t, const void *)>("ghostty_terminal_set");
    return ghosttyFromValue<GhosttyResult>(fn(terminal, static_cast<uint32_t>(option), value));
}

// Here `data` is a bare uint32_t, where the other getters take an enum, so the compiler accepts
// any number. The caller has to match it with the type behind `out` by hand.
GhosttyResult GhosttyBindings::ghostty_terminal_get(GhosttyTerminal terminal, uint32_t data, void *out)
{
    static const auto fn = bind<int32_t (*)(GhosttyTerminal, uint32_t, void *)>("ghostty_terminal_get");
    return ghosttyFromValue<GhosttyResult>(fn(terminal, data, out));
}

// The handle arrives by value, so the caller's copy still holds the old value afterwards and must
// not be used or freed again.
void GhosttyBindings::ghostty_terminal_free(GhosttyTerminal terminal)
{
    static const auto fn = bind<void (*)(GhosttyTerminal)>("ghostty_terminal_free");
    fn(terminal);
}

GhosttyResult GhosttyBindings::ghostty_render_state_new(const GhosttyAllocator *allocator, GhosttyRenderState *out)
{
    static const auto fn = bind<int32_t (*)(const GhosttyAllocator *, GhosttyRenderState *)>("ghostty_render_state_new");
    return ghosttyFromValue<GhosttyResult>(fn(allocator, out));
}

// The only binding here that takes both a render state and a terminal; the render getters take the
// state alone, so after feeding a terminal this call comes before reading its state.
GhosttyResult GhosttyBindings::ghostty_render_state_update(GhosttyRenderState state, GhosttyTerminal terminal)
{
    static const auto fn = bind<int32_t (*)(GhosttyRenderState, GhosttyTerminal)>("ghostty_render_state_update");
    return ghosttyFromValue<GhosttyResult>(fn(state, terminal));
}

// `data` decides what the library writes to `out`. A variable of a smaller type than that item
// needs would be written past its end, with no warning from the compiler.
GhosttyResult GhosttyBindings::ghostty_render_state_get(GhosttyRenderState state, GhosttyRenderStateData data, void *out)
{
    static const auto fn = bind<int32_t (*)(GhosttyRenderState, uint32_t, void *)>("ghostty_render_state_get");
    return ghosttyFromValue<GhosttyResult>(fn(state, static_cast<uint32_t>(data), out));
}

// Fills the same struct type that tarvex_vt_set_colors reads.
GhosttyResult GhosttyBindings::ghostty_render_state_colors_get(GhosttyRenderState state, GhosttyRenderStateColors *out)
{
    static const auto fn = bind<int32_t (*)(GhosttyRenderState, GhosttyRenderStateColors *)>("ghostty_render_state_colors_get");
    return ghosttyFromValue<GhosttyResult>(fn(state, out));
}

void GhosttyBindings::ghostty_render_state_free(GhosttyRenderState state)
{
    static const auto fn = bind<void (*)(GhosttyRenderState)>("ghostty_render_state_free");
    fn(state);
}

// No render state is passed here, so this call alone ties the new iterator to none.
GhosttyResult GhosttyBindings::ghostty_render_state_row_iterator_new(const GhosttyAllocator *allocator, GhosttyRenderStateRowIterator *out)
{
    static const auto fn = bind<int32_t (*)(const GhosttyAllocator *, GhosttyRenderStateRowIterator *)>("ghostty_render_state_row_iterator_new");
    return ghosttyFromValue<GhosttyResult>(fn(allocator, out));
}

// The answer is a bare bool, with no room for a status: a loop over it cannot tell an ordinary end
// from a failure.
bool GhosttyBindings::ghostty_render_state_row_iterator_next(GhosttyRenderStateRowIterator iterator)
{
    static const auto fn = bind<bool (*)(GhosttyRenderStateRowIterator)>("ghostty_render_state_row_iterator_next");
    return fn(iterator);
}

void GhosttyBindings::ghostty_render_state_row_iterator_free(GhosttyRenderStateRowIterator iterator)
{
    static const auto fn = bind<void (*)(GhosttyRenderStateRowIterator)>("ghostty_render_state_row_iterator_free");
    fn(iterator);
}

// Takes the iterator and no row number, so what it reads depends on how far
// ghostty_render_state_row_iterator_next has been called.
GhosttyResult GhosttyBindings::ghostty_render_state_row_get(GhosttyRenderStateRowIterator iterator, GhosttyRenderStateRowData data, void *out)
{
    static const auto fn = bind<int32_t (*)(GhosttyRenderStateRowIterator, uint32_t, void *)>("ghostty_render_state_row_get");
    return ghosttyFromValue<GhosttyResult>(fn(iterator, static_cast<uint32_t>(data), out));
}

// A second handle beside the row iterator, with its own free; releasing one does not release the
// other through these wrappers.
GhosttyResult GhosttyBindings::ghostty_render_state_row_cells_new(const GhosttyAllocator *allocator, GhosttyRenderStateRowCells *out)
{
    static const auto fn = bind<int32_t (*)(const GhosttyAllocator *, GhosttyRenderStateRowCells *)>("ghostty_render_state_row_cells_new");
    return ghosttyFromValue<GhosttyResult>(fn(allocator, out));
}

bool GhosttyBindings::ghostty_render_state_row_cells_next(GhosttyRenderStateRowCells cells)
{
    static const auto fn = bind<bool (*)(GhosttyRenderStateRowCells)>("ghostty_render_state_row_cells_next");
    return fn(cells);
}

// As with rows, the position lives in the handle: move it with
// ghostty_render_state_row_cells_next, then read.
GhosttyResult GhosttyBindings::ghostty_render_state_row_cells_get(GhosttyRenderStateRowCells cells, GhosttyRenderStateRowCellsData data, void *out)
{
    static const auto fn = bind<int32_t (*)(GhosttyRenderStateRowCells, uint32_t, void *)>("ghostty_render_state_row_cells_get");
    return ghosttyFromValue<GhosttyResult>(fn(cells, static_cast<uint32_t>(data), out));
}

void GhosttyBindings::ghostty_render_state_row_cells_free(GhosttyRenderStateRowCells cells)
{
    static const auto fn = bind<void (*)(GhosttyRenderStateRowCells)>("ghostty_render_state_row_cells_free");
    fn(cells);
}

// Rows and cells are passed by value and have no free here, unlike the iterators that walk them.
GhosttyResult GhosttyBindings::ghostty_row_get(GhosttyRow row, GhosttyRowData data, void *out)
{
    static const auto fn = bind<int32_t (*)(GhosttyRow, uint32_t, void *)>("ghostty_row_get");
    return ghosttyFromValue<GhosttyResult>(fn(row, static_cast<uint32_t>(data), out));
}

GhosttyResult GhosttyBindings::ghostty_cell_get(GhosttyCell cell, GhosttyCellData data, void *out)
{
    static const auto fn = bind<int32_t (*)(GhosttyCell, uint32_t, void *)>("ghostty_cell_get");
    return ghosttyFromValue<GhosttyResult>(fn(cell, static_cast<uint32_t>(data), out));
}

void GhosttyBindings::ghostty_color_rgb_get(GhosttyColorRgb color, uint8_t *r, uint8_t *g, uint8_t *b)
{
    static const auto fn = bind<void (*)(GhosttyColorRgb, uint8_t *, uint8_t *, uint8_t *)>("ghostty_color_rgb_get");
    fn(color, r, g, b);
}

void GhosttyBindings::ghostty_key_encoder_free(GhosttyKeyEncoder encoder)
{
    static const auto fn = bind<void (*)(GhosttyKeyEncoder)>("ghostty_key_encoder_free");
    fn(encoder);
}

void GhosttyBindings::ghostty_mouse_encoder_free(GhosttyMouseEncoder encoder)
{
    static const auto fn = bind<void (*)(GhosttyMouseEncoder)>("ghostty_mouse_encoder_free");
    fn(encoder);
}

// The length is explicit, so zero bytes within the output are passed on and no terminator is
// needed.
GhosttyResult GhosttyBindings::tarvex_vt_feed(GhosttyTerminal terminal, const uint8_t *bytes, size_t len)
{
    static const auto fn = bind<int32_t (*)(GhosttyTerminal, const uint8_t *, size_t)>("tarvex_vt_feed");
    return ghosttyFromValue<GhosttyResult>(fn(terminal, bytes, len));
}

// Columns come first, as in TerminalTransport::resize, but that one takes int. A wider number is
// cut to 16 bits without an error: 65616 would arrive as 80, so the range has to be checked before
// the call.
GhosttyResult GhosttyBindings::tarvex_vt_resize(GhosttyTerminal terminal, uint16_t cols, uint16_t rows)
{
    static const auto fn = bind<int32_t (*)(GhosttyTerminal, uint16_t, uint16_t)>("tarvex_vt_resize");
    return ghosttyFromValue<GhosttyResult>(fn(terminal, cols, rows));
}

GhosttyResult GhosttyBindings::tarvex_vt_set_colors(GhosttyTerminal terminal, const GhosttyRenderStateColors *colors)
{
    static const auto fn = bind<int32_t (*)(GhosttyTerminal, const GhosttyRenderStateColors *)>("tarvex_vt_set_colors");
    return ghosttyFromValue<GhosttyResult>(fn(terminal, colors));
}

GhosttyResult GhosttyBindings::tarvex_vt_get_modes(GhosttyTerminal terminal, TarvexVtModes *out)
{
    static const auto fn = bind<int32_t (*)(GhosttyTerminal, TarvexVtModes *)>("tarvex_vt_get_modes");
    return ghosttyFromValue<GhosttyResult>(fn(terminal, out));
}

// The returned number is passed on raw; it is not a GhosttyResult and must not go to
// ghosttyCheckResult. `delta` is signed, so it can carry either direction.
uint32_t GhosttyBindings::tarvex_vt_scroll_viewport(GhosttyTerminal terminal, int32_t delta)
{
    static const auto fn = bind<uint32_t (*)(GhosttyTerminal, int32_t)>("tarvex_vt_scroll_viewport");
    return fn(terminal, delta);
}

void GhosttyBindings::tarvex_vt_clear(GhosttyTerminal terminal)
{
    static const auto fn = bind<void (*)(GhosttyTerminal)>("tarvex_vt_clear");
    fn(terminal);
}

// `key` and `mods` have the same type, so swapped arguments would still compile.
void GhosttyBindings::tarvex_vt_key(GhosttyTerminal terminal, uint32_t key, uint32_t mods)
{
    static const auto fn = bind<void (*)(GhosttyTerminal, uint32_t, uint32_t)>("tarvex_vt_key");
    fn(terminal, key, mods);
}

// Takes a whole code point, while QString holds UTF-16 units: the pair D83D DE00 has to be joined
// to 1F600 first, not sent as two calls.
void GhosttyBindings::tarvex_vt_char(GhosttyTerminal terminal, uint32_t codepoint, uint32_t mods)
{
    static const auto fn = bind<void (*)(GhosttyTerminal, uint32_t, uint32_t)>("tarvex_vt_char");
    fn(terminal, codepoint, mods);
}

// `len` counts bytes, not characters: "é" in UTF-8 has a length of 2.
void GhosttyBindings::tarvex_vt_paste(GhosttyTerminal terminal, const uint8_t *utf8, size_t len)
{
    static const auto fn = bind<void (*)(GhosttyTerminal, const uint8_t *, size_t)>("tarvex_vt_paste");
    fn(terminal, utf8, len);
}

// Row comes before column, and `button` is an int as well, so the compiler does not notice a wrong
// order. No status comes back.
void GhosttyBindings::tarvex_vt_mouse_button(GhosttyTerminal terminal, int row, int col, int button, bool pressed, uint32_t mods)
{
    static const auto fn = bind<void (*)(GhosttyTerminal, int, int, int, bool, uint32_t)>("tarvex_vt_mouse_button");
    fn(terminal, row, col, button, pressed, mods);
}

void GhosttyBindings::tarvex_vt_mouse_move(GhosttyTerminal terminal, int row, int col, uint32_t mods)
{
    static const auto fn = bind<void (*)(GhosttyTerminal, int, int, uint32_t)>("tarvex_vt_mouse_move");
    fn(terminal, row, col, mods);
}

void GhosttyBindings::tarvex_vt_focus(GhosttyTerminal terminal, bool focused)
{
    static const auto fn = bind<void (*)(GhosttyTerminal, bool)>("tarvex_vt_focus");
    fn(terminal, focused);
}

// The order is y, then x, the reverse of the usual x, y, and both are uint16_t. `cap` counts
// uint32_t elements, not bytes: an array of 8 is passed as 8, not 32.
size_t GhosttyBindings::tarvex_vt_render_cell_text(GhosttyRenderState state, uint16_t y, uint16_t x, uint32_t *out, size_t cap)
{
    static const auto fn = bind<size_t (*)(GhosttyRenderState, uint16_t, uint16_t, uint32_t *, size_t)>("tarvex_vt_render_cell_text");
    return fn(state, y, x, out, cap);
}

bool GhosttyBindings::tarvex_vt_render_row_wrapped(GhosttyRenderState state, uint16_t y)
{
    static const auto fn = bind<bool (*)(GhosttyRenderState, uint16_t)>("tarvex_vt_render_row_wrapped");
    return fn(state, y);
}

bool GhosttyBindings::tarvex_vt_render_underline_color(GhosttyRenderState state, uint16_t slot, uint32_t *color)
{
    static const auto fn =
        bind<bool (*)(GhosttyRenderState, uint16_t, uint32_t *)>("tarvex_vt_render_underline_color");
    return fn(state, slot, color);
}

// The pointer is handed on without a copy or a null check, and no binding here frees it. It
// carries no length of its own; `cols` is the only other thing the call gives back to bound a loop
// over the cells.
const TarvexVtCell *GhosttyBindings::tarvex_vt_render_row(GhosttyRenderState state, uint16_t y, uint16_t *cols)
{
    static const auto fn = bind<const TarvexVtCell *(*)(GhosttyRenderState, uint16_t, uint16_t *)>("tarvex_vt_render_row");
    return fn(state, y, cols);
}

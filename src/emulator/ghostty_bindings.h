/*
 * Declares the C++ side of the native terminal core: enum tables, two error families and a
 * stateless set of static wrappers. A native number becomes a C++ enum through ghosttyFromValue,
 * which looks it up in the table that ghosttyEnumInfo returns for that type. ghosttyEnumText uses
 * the same table in the other direction, to build text. Most wrappers hand back a GhosttyResult
 * for the caller to check, and GhosttyVtError pairs such a result with the name of the operation.
 * Handles are made by the "_new" functions through an out pointer and given up through the
 * matching "_free".
 */
#pragma once

// Bindings of the terminal-core library: one per native function, resolved by symbol
// name on first call. Structures and numbers come from the library's own header.
#include "core/errors.h"

#include <QString>
#include <cstdint>
#include <span>
#include <tarvex_vt.h>

// The terminal's own errors, named apart from the vault's ArgumentError: one name for
// two classes would leave the program one destructor and one type for both.
namespace GhosttyVt {

// A bad argument: an unknown enumeration value from the library.
class ArgumentError : public AppError {
public:
    using AppError::AppError;
};

// A number outside its allowed range ("cols", "rows", "maxScrollback", "index").
class RangeError : public AppError {
public:
    using AppError::AppError;
};

} // namespace GhosttyVt

// One row of an enum table. The value is 64 bits wide so that a native number can be compared
// before it is narrowed to the enum's own type.
struct GhosttyEnumMember {
    int64_t value;
    const char *name;
};

// Owns nothing: the name and the span only point at storage, so the table behind them must outlive
// each use of the info.
struct GhosttyEnumInfo {
    const char *name;
    std::span<const GhosttyEnumMember> members;
};

// The primary template has no body. An enum works with the helpers below only if it has its own
// specialization; without one the program fails to link.
template <typename E>
const GhosttyEnumInfo &ghosttyEnumInfo();

// Raises "Unknown value for <Enum>: <n>".
[[noreturn]] void ghosttyUnknownValue(const char *enumName, int64_t value);

// Maps a native number to its member; any other number raises ghosttyUnknownValue.
template <typename E>
E ghosttyFromValue(int64_t value)
{
    // The comparison runs on the full 64-bit number and the cast comes after it. Cast first,
    // 4294967297 could shrink to 1 in a 32-bit enum and pass as a listed member; compared wide, it
    // is refused unless the table lists that very number.
    const auto &info = ghosttyEnumInfo<E>();
    for (const auto &m : info.members)
        if (m.value == value)
            return static_cast<E>(value);
    // No return follows because the call is marked noreturn. If it ever came back, control would
    // run off the end of a function that must yield a value.
    ghosttyUnknownValue(info.name, value);
}

// "<Enum>.<MEMBER>".
template <typename E>
QString ghosttyEnumText(E value)
{
    // Unlike ghosttyFromValue this does not raise on an unlisted number, so it can be used while
    // reporting a bad value. Where two members share a number, the first in the table gives the
    // name.
    const auto &info = ghosttyEnumInfo<E>();
    for (const auto &m : info.members)
        if (m.value == static_cast<int64_t>(value))
            return QLatin1String(info.name) + QLatin1Char('.') + QLatin1String(m.name);
    // The fallback keeps the number readable: for an enum whose table name is "Foo", an unlisted 7
    // becomes "Foo.7".
    return QLatin1String(info.name) + QLatin1Char('.') + QString::number(static_cast<int64_t>(value));
}

// A native call that answered anything but success.
class GhosttyVtError : public AppError {
public:
    // Keeps the name of the failed operation beside the raw result, so a handler can branch on
    // result() without parsing the text.
    GhosttyVtError(QString operation, GhosttyResult result);
    const QString &operation() const { return _operation; }
    GhosttyResult result() const { return _result; }
    QString toString() const;

private:
    QString _operation;
    GhosttyResult _result;
};

void ghosttyCheckResult(GhosttyResult result, const char *operation);

// The bindings add nothing to the native functions but the result conversion.
struct GhosttyBindings {
    // The new handle comes back through out, while the return value only tells whether the call
    // worked. Check it before using the handle, and release the handle with ghostty_terminal_free.
    static GhosttyResult ghostty_terminal_new(const GhosttyAllocator *allocator, GhosttyTerminal *out,
                                              GhosttyTerminalOptions options);
    static GhosttyResult ghostty_terminal_set(GhosttyTerminal terminal, GhosttyTerminalOption option,
                                              const void *value);
    // The selector is a bare uint32_t here, where the other getters take an enum, so the compiler
    // accepts any number.
    static GhosttyResult ghostty_terminal_get(GhosttyTerminal terminal, uint32_t data, void *out);
    static void ghostty_terminal_free(GhosttyTerminal terminal);
    static GhosttyResult ghostty_render_state_new(const GhosttyAllocator *allocator, GhosttyRenderState *out);
    static GhosttyResult ghostty_render_state_update(GhosttyRenderState state, GhosttyTerminal terminal);
    // What is written to out depends on the data selector. Because out is a void pointer, the
    // compiler cannot check the pairing: the caller must pass storage of the type that the
    // selector stands for.
    static GhosttyResult ghostty_render_state_get(GhosttyRenderState state, GhosttyRenderStateData data, void *out);
    static GhosttyResult ghostty_render_state_colors_get(GhosttyRenderState state, GhosttyRenderStateColors *out);
    static void ghostty_render_state_free(GhosttyRenderState state);
    static GhosttyResult ghostty_render_state_row_iterator_new(const GhosttyAllocator *allocator,
                                                               GhosttyRenderStateRowIterator *out);
    // Answers with a bool instead of a result: it drives a loop, where false ends the walk over
    // the rows. The cells function below follows the same pattern inside one row.
    static bool ghostty_render_state_row_iterator_next(GhosttyRenderStateRowIterator iterator);
    static void ghostty_render_state_row_iterator_free(GhosttyRenderStateRowIterator iterator);
    static GhosttyResult ghostty_render_state_row_get(GhosttyRenderStateRowIterator iterator,
                                                      GhosttyRenderStateRowData data, void *out);
    static GhosttyResult ghostty_render_state_row_cells_new(const GhosttyAllocator *allocator,
                                                            GhosttyRenderStateRowCells *out);
    static bool ghostty_render_state_row_cells_next(GhosttyRenderStateRowCells cells);
    static GhosttyResult ghostty_render_state_row_cells_get(GhosttyRenderStateRowCells cells,
                                                            GhosttyRenderStateRowCellsData data, void *out);
    static void ghostty_render_state_row_cells_free(GhosttyRenderStateRowCells cells);
    static GhosttyResult ghostty_row_get(GhosttyRow row, GhosttyRowData data, void *out);
    static GhosttyResult ghostty_cell_get(GhosttyCell cell, GhosttyCellData data, void *out);
    static void ghostty_color_rgb_get(GhosttyColorRgb color, uint8_t *r, uint8_t *g, uint8_t *b);
    static void ghostty_key_encoder_free(GhosttyKeyEncoder encoder);
    static void ghostty_mouse_encoder_free(GhosttyMouseEncoder encoder);

    // The library's extras for the terminal view.
    static GhosttyResult tarvex_vt_feed(GhosttyTerminal terminal, const uint8_t *bytes, size_t len);
    // Columns come first here, while the mouse and render functions below take the row first. All
    // are plain integers, so swapped arguments still compile.
    static GhosttyResult tarvex_vt_resize(GhosttyTerminal terminal, uint16_t cols, uint16_t rows);
    static GhosttyResult tarvex_vt_set_colors(GhosttyTerminal terminal, const GhosttyRenderStateColors *colors);
    static GhosttyResult tarvex_vt_get_modes(GhosttyTerminal terminal, TarvexVtModes *out);
    static uint32_t tarvex_vt_scroll_viewport(GhosttyTerminal terminal, int32_t delta);
    static void tarvex_vt_clear(GhosttyTerminal terminal);
    // The input calls from here to tarvex_vt_focus return nothing, so there is no result to pass
    // to ghosttyCheckResult.
    static void tarvex_vt_key(GhosttyTerminal terminal, uint32_t key, uint32_t mods);
    static void tarvex_vt_char(GhosttyTerminal terminal, uint32_t codepoint, uint32_t mods);
    static void tarvex_vt_paste(GhosttyTerminal terminal, const uint8_t *utf8, size_t len);
    static void tarvex_vt_mouse_button(GhosttyTerminal terminal, int row, int col, int button, bool pressed,
                                       uint32_t mods);
    static void tarvex_vt_mouse_move(GhosttyTerminal terminal, int row, int col, uint32_t mods);
    static void tarvex_vt_focus(GhosttyTerminal terminal, bool focused);
    // The row is lent as a const pointer, with a second value returned through cols. No function
    // here frees it, so the caller must not try to.
    static const TarvexVtCell *tarvex_vt_render_row(GhosttyRenderState state, uint16_t y, uint16_t *cols);
    // Text leaves as 32-bit units, bounded by cap, whereas tarvex_vt_paste takes UTF-8 bytes.
    static size_t tarvex_vt_render_cell_text(GhosttyRenderState state, uint16_t y, uint16_t x, uint32_t *out,
                                             size_t cap);
    static bool tarvex_vt_render_row_wrapped(GhosttyRenderState state, uint16_t y);
    static bool tarvex_vt_render_underline_color(GhosttyRenderState state, uint16_t slot, uint32_t *color);
};

// These specializations must be declared before the first use of the helpers with each enum, so
// that calls bind to them and not to the bodiless primary template.
template <> const GhosttyEnumInfo &ghosttyEnumInfo<GhosttyResult>();
template <> const GhosttyEnumInfo &ghosttyEnumInfo<GhosttyRenderStateDirty>();
template <> const GhosttyEnumInfo &ghosttyEnumInfo<GhosttyRenderStateCursorVisualStyle>();
template <> const GhosttyEnumInfo &ghosttyEnumInfo<GhosttyRowSemanticPrompt>();
template <> const GhosttyEnumInfo &ghosttyEnumInfo<GhosttyCellContentTag>();
template <> const GhosttyEnumInfo &ghosttyEnumInfo<GhosttyCellWide>();
template <> const GhosttyEnumInfo &ghosttyEnumInfo<GhosttyCellSemanticContent>();
template <> const GhosttyEnumInfo &ghosttyEnumInfo<GhosttyStyleColorTag>();
template <> const GhosttyEnumInfo &ghosttyEnumInfo<GhosttySgrUnderline>();

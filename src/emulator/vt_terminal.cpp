/*
 * Wraps the terminal library's C handles in C++ objects that check results, throw on failure and
 * free the handle once. A terminal comes from GhosttyVt::newTerminal, which validates the sizes
 * first; its constructor enters it in a table shared by all terminals, and the library's callbacks
 * use that table to get from a handle to the hooks set on the wrapper. Render states are created
 * from a terminal, refreshed by update() and then read, either value by value or as a full
 * snapshot that walks rows, then cells. Snapshots are plain values, so they stay usable after the
 * next update or a close.
 */
#include "emulator/vt_terminal.h"

#include "core/failure_kind.h"

#include <QHash>
#include <QMutex>
#include <QStringDecoder>

using B = GhosttyBindings;

namespace {

// Native callbacks find their wrapper through the terminal handle.
QMutex tableMutex;
// A function-local static, so the map is built on first use whatever the order of static
// initialization. Callers hold tableMutex around every access, since the map itself has no
// locking.
QHash<GhosttyTerminal, VtTerminal *> &table()
{
    static QHash<GhosttyTerminal, VtTerminal *> wrappers;
    return wrappers;
}

// Gives null for a handle that was never entered or whose wrapper has closed, because QHash::value
// returns a default-constructed pointer for a missing key. The lock ends with the lookup, so a
// hook runs without it and may itself create or close a terminal; tableMutex is not recursive and
// would deadlock otherwise.
VtTerminal *wrapperOf(GhosttyTerminal handle)
{
    QMutexLocker locker(&tableMutex);
    return table().value(handle);
}

} // namespace

// Plain functions handed to the library; each calls the hook of its wrapper, if any.
struct VtTerminalCallbacks {
    // Runs inside the library call that produced the bytes, on that call's thread, so the hook has
    // to work out for itself which thread it is on.
    static void writePty(GhosttyTerminal t, void *, const uint8_t *bytes, uint64_t len)
    {
        auto *w = wrapperOf(t);
        if (!w || !w->_onWritePty || len == 0)
            return;
        // The library's buffer lives only for this call.
        w->_onWritePty(QByteArray(reinterpret_cast<const char *>(bytes), qsizetype(len)));
    }
    static void bell(GhosttyTerminal t, void *)
    {
        if (auto *w = wrapperOf(t); w && w->_onBell)
            w->_onBell();
    }
    static void titleChanged(GhosttyTerminal t, void *)
    {
        if (auto *w = wrapperOf(t); w && w->_onTitleChanged)
            w->_onTitleChanged();
    }
    // The hook only learns that the query came. The out parameter is left untouched and the result
    // is false with or without a hook; the next two callbacks follow the same pattern.
    static bool size(GhosttyTerminal t, void *, GhosttySizeReportSize *)
    {
        if (auto *w = wrapperOf(t); w && w->_onSizeQuery)
            w->_onSizeQuery();
        return false;
    }
    static bool colorScheme(GhosttyTerminal t, void *, uint32_t *)
    {
        if (auto *w = wrapperOf(t); w && w->_onColorSchemeQuery)
            w->_onColorSchemeQuery();
        return false;
    }
    static bool deviceAttributes(GhosttyTerminal t, void *, GhosttyDeviceAttributes *)
    {
        if (auto *w = wrapperOf(t); w && w->_onDeviceAttributesQuery)
            w->_onDeviceAttributesQuery();
        return false;
    }
    static GhosttyString enquiry(GhosttyTerminal t, void *)
    {
        auto *w = wrapperOf(t);
        if (!w)
            return {nullptr, 0};
        // The returned pointer is read after this function has ended, so the bytes live in the
        // wrapper rather than in a local. They stay valid until the next enquiry or close()
        // replaces them. Clearing first means a missing hook or an empty answer leaves no bytes of
        // the previous one behind.
        w->_enquiryAnswer.clear();
        if (w->_onEnquiry) {
            w->_enquiryAnswer = w->_onEnquiry();
            if (!w->_enquiryAnswer.isEmpty())
                return {reinterpret_cast<const uint8_t *>(w->_enquiryAnswer.constData()),
                        size_t(w->_enquiryAnswer.size())};
        }
        return {nullptr, 0};
    }
    static GhosttyString xtversion(GhosttyTerminal t, void *)
    {
        auto *w = wrapperOf(t);
        if (!w)
            return {nullptr, 0};
        w->_xtversionAnswer.clear();
        if (w->_onXtversion)
            w->_onXtversion(); // this app answers XTVERSION with the empty text
        return {nullptr, 0};
    }
};

// ---- records ----

VtRgbColor VtRgbColor::fromNative(GhosttyColorRgb color)
{
    uint8_t r = 0, g = 0, b = 0;
    B::ghostty_color_rgb_get(color, &r, &g, &b);
    return {r, g, b};
}

QString VtRgbColor::toString() const
{
    return QStringLiteral("VtRgbColor(r: %1, g: %2, b: %3)").arg(r).arg(g).arg(b);
}

// One shared value for "no colour set", handed out by reference and copied where fromNative
// returns it.
const VtStyleColor &VtStyleColor::none()
{
    static const VtStyleColor value;
    return value;
}

// The native value is a union, so the tag decides which member may be read. RGB fills only the rgb
// field and PALETTE only the index; any other tag becomes none(), which resolve() later turns into
// the fallback colour.
VtStyleColor VtStyleColor::fromNative(const GhosttyStyleColor &color)
{
    const auto tag = ghosttyFromValue<GhosttyStyleColorTag>(color.tag);
    if (tag == GHOSTTY_STYLE_COLOR_RGB)
        return {VtRgbColor::fromNative(color.value.rgb), tag, std::nullopt};
    if (tag == GHOSTTY_STYLE_COLOR_PALETTE)
        return {std::nullopt, tag, int(color.value.palette)};
    return none();
}

// Copies field by field, so the result holds no reference to the native struct, which
// snapshotCell() keeps only on its stack.
VtStyle VtStyle::fromNative(const GhosttyStyle &s)
{
    VtStyle style;
    style.foreground = VtStyleColor::fromNative(s.fg_color);
    style.background = VtStyleColor::fromNative(s.bg_color);
    style.underlineColor = VtStyleColor::fromNative(s.underline_color);
    style.bold = s.bold;
    style.italic = s.italic;
    style.faint = s.faint;
    style.blink = s.blink;
    style.inverse = s.inverse;
    style.invisible = s.invisible;
    style.strikethrough = s.strikethrough;
    style.overline = s.overline;
    style.underline = ghosttyFromValue<GhosttySgrUnderline>(s.underline);
    return style;
}

VtRenderColors VtRenderColors::fromNative(const GhosttyRenderStateColors &c)
{
    VtRenderColors colors;
    colors.background = VtRgbColor::fromNative(c.background);
    colors.foreground = VtRgbColor::fromNative(c.foreground);
    // Without a cursor colour the native field carries no meaning, so the optional stays empty and
    // the reader has to choose a colour.
    if (c.cursor_has_value)
        colors.cursor = VtRgbColor::fromNative(c.cursor);
    colors.palette.reserve(256);
    for (const auto &entry : c.palette)
        colors.palette.push_back(VtRgbColor::fromNative(entry));
    return colors;
}

// Besides the fixed range 0 to 255 the real length is tested, so an object whose palette was never
// filled throws instead of reading past the end. With 16 entries, index 15 is returned and index
// 16 throws.
VtRgbColor VtRenderColors::paletteAt(int index) const
{
    if (index < 0 || index > 255 || size_t(index) >= palette.size())
        throw GhosttyVt::RangeError(FailureKind::Unexpected,
                                    QStringLiteral("Invalid value: index must be between 0 and 255, got %1.").arg(index));
    return palette[size_t(index)];
}

// Turns a style colour into a concrete one: RGB is used directly, a palette index is looked up in
// this object's palette, and anything else gives the fallback. The same index can therefore give
// different colours with different VtRenderColors.
VtRgbColor VtRenderColors::resolve(const VtStyleColor &color, const VtRgbColor &fallback) const
{
    switch (color.tag) {
    case GHOSTTY_STYLE_COLOR_RGB: return color.rgb.value_or(fallback);
    // A palette tag without an index becomes -1, which paletteAt() rejects with a RangeError, so
    // an inconsistent style is reported rather than drawn in the fallback colour.
    case GHOSTTY_STYLE_COLOR_PALETTE: return paletteAt(color.paletteIndex.value_or(-1));
    default: return fallback;
    }
}

VtRgbColor VtRenderColors::resolveForeground(const VtStyle &style) const { return resolve(style.foreground, foreground); }
VtRgbColor VtRenderColors::resolveBackground(const VtStyle &style) const { return resolve(style.background, background); }
// An underline without its own colour follows the text. With foreground palette index 1 and no
// underline colour, the result is palette[1], not the default foreground. The foreground is
// resolved first in every case, so a bad foreground index throws even when the underline has an
// RGB colour.
VtRgbColor VtRenderColors::resolveUnderlineColor(const VtStyle &style) const
{
    return resolve(style.underlineColor, resolveForeground(style));
}

namespace {

// The library writes through an untyped pointer, so T must have exactly the width that this data
// kind delivers: too small a type would let the write run over the stack. That is why callers ask
// for flags as uint8_t and enums as uint32_t, then convert.
template <typename T>
T cellValue(GhosttyCell raw, GhosttyCellData data)
{
    T value{};
    ghosttyCheckResult(B::ghostty_cell_get(raw, data, &value), "cell_get");
    return value;
}

template <typename T>
T rowValue(GhosttyRow raw, GhosttyRowData data)
{
    T value{};
    ghosttyCheckResult(B::ghostty_row_get(raw, data, &value), "row_get");
    return value;
}

} // namespace

// Decodes one packed cell value through separate queries; a failing query throws and no partly
// filled snapshot gets out.
VtCellSnapshot VtCellSnapshot::fromRaw(GhosttyCell raw)
{
    VtCellSnapshot cell;
    cell.contentTag = ghosttyFromValue<GhosttyCellContentTag>(cellValue<uint32_t>(raw, GHOSTTY_CELL_DATA_CONTENT_TAG));
    // The background colour is asked for only when the content tag says that the cell holds one.
    // For other cells both optional colours stay empty, which tells "no colour here" apart from
    // palette index 0 or black.
    if (cell.contentTag == GHOSTTY_CELL_CONTENT_BG_COLOR_PALETTE)
        cell.bgPaletteIndex = cellValue<uint8_t>(raw, GHOSTTY_CELL_DATA_COLOR_PALETTE);
    if (cell.contentTag == GHOSTTY_CELL_CONTENT_BG_COLOR_RGB)
        cell.bgRgb = VtRgbColor::fromNative(cellValue<GhosttyColorRgb>(raw, GHOSTTY_CELL_DATA_COLOR_RGB));
    cell.codepoint = cellValue<uint32_t>(raw, GHOSTTY_CELL_DATA_CODEPOINT);
    cell.wide = ghosttyFromValue<GhosttyCellWide>(cellValue<uint32_t>(raw, GHOSTTY_CELL_DATA_WIDE));
    cell.hasText = cellValue<uint8_t>(raw, GHOSTTY_CELL_DATA_HAS_TEXT) != 0;
    cell.hasStyling = cellValue<uint8_t>(raw, GHOSTTY_CELL_DATA_HAS_STYLING) != 0;
    cell.styleId = cellValue<uint16_t>(raw, GHOSTTY_CELL_DATA_STYLE_ID);
    cell.hasHyperlink = cellValue<uint8_t>(raw, GHOSTTY_CELL_DATA_HAS_HYPERLINK) != 0;
    cell.isProtected = cellValue<uint8_t>(raw, GHOSTTY_CELL_DATA_PROTECTED) != 0;
    cell.semanticContent =
        ghosttyFromValue<GhosttyCellSemanticContent>(cellValue<uint32_t>(raw, GHOSTTY_CELL_DATA_SEMANTIC_CONTENT));
    return cell;
}

// The row counterpart of VtCellSnapshot::fromRaw. It reads the row's own flags only; the cells are
// gathered separately in snapshotRow().
VtRowSnapshot VtRowSnapshot::fromRaw(GhosttyRow raw)
{
    VtRowSnapshot row;
    const uint32_t prompt = rowValue<uint32_t>(raw, GHOSTTY_ROW_DATA_SEMANTIC_PROMPT);
    row.wrap = rowValue<uint8_t>(raw, GHOSTTY_ROW_DATA_WRAP) != 0;
    row.wrapContinuation = rowValue<uint8_t>(raw, GHOSTTY_ROW_DATA_WRAP_CONTINUATION) != 0;
    row.grapheme = rowValue<uint8_t>(raw, GHOSTTY_ROW_DATA_GRAPHEME) != 0;
    row.styled = rowValue<uint8_t>(raw, GHOSTTY_ROW_DATA_STYLED) != 0;
    row.hyperlink = rowValue<uint8_t>(raw, GHOSTTY_ROW_DATA_HYPERLINK) != 0;
    row.semanticPrompt = ghosttyFromValue<GhosttyRowSemanticPrompt>(prompt);
    row.kittyVirtualPlaceholder = rowValue<uint8_t>(raw, GHOSTTY_ROW_DATA_KITTY_VIRTUAL_PLACEHOLDER) != 0;
    return row;
}

// ---- terminal ----

std::unique_ptr<VtTerminal> newVtTerminal(GhosttyTerminal handle)
{
    return std::unique_ptr<VtTerminal>(new VtTerminal(handle));
}

// Returns the value it was given, so a check can stand inside an expression right before a
// narrowing cast. 1 and 65535 pass; 0 and 65536 throw, and without the check 65536 would become 0
// when cast to uint16_t.
int64_t GhosttyVt::checkPositiveUint16(int64_t value, const char *name)
{
    if (value < 1 || value > 65535)
        throw RangeError(FailureKind::Unexpected,
                         QStringLiteral("Invalid value: %1 must be between 1 and 65535, got %2.")
                             .arg(QLatin1String(name))
                             .arg(value));
    return value;
}

int64_t GhosttyVt::checkNonNegative(int64_t value, const char *name)
{
    if (value < 0)
        throw RangeError(
            FailureKind::Unexpected, QStringLiteral("Invalid value: %1 must be 0 or more, got %2.").arg(QLatin1String(name)).arg(value));
    return value;
}

// The arguments are 64 bits wide so that values out of range arrive here intact and can be
// rejected before they are narrowed. A scrollback of 0 is accepted, a negative one is not, since
// as size_t it would turn into a huge number. Nothing native exists yet when a check throws, so
// there is nothing to free.
std::unique_ptr<VtTerminal> GhosttyVt::newTerminal(int64_t cols, int64_t rows, int64_t maxScrollback)
{
    checkPositiveUint16(cols, "cols");
    checkPositiveUint16(rows, "rows");
    checkNonNegative(maxScrollback, "maxScrollback");
    GhosttyTerminalOptions options{};
    options.cols = uint16_t(checkPositiveUint16(cols, "cols"));
    options.rows = uint16_t(checkPositiveUint16(rows, "rows"));
    options.max_scrollback = size_t(checkNonNegative(maxScrollback, "maxScrollback"));
    GhosttyTerminal handle = nullptr;
    ghosttyCheckResult(B::ghostty_terminal_new(nullptr, &handle, options), "ghostty_terminal_new");
    return newVtTerminal(handle);
}

// Takes over the handle, which close() frees. The table stores this object's address, so the
// wrapper must stay where it is until it closes; newVtTerminal() keeps it on the heap for that
// reason or at least with that effect.
VtTerminal::VtTerminal(GhosttyTerminal handle) : _handle(handle)
{
    QMutexLocker locker(&tableMutex);
    table().insert(handle, this);
}

VtTerminal::~VtTerminal() { close(); }

void VtTerminal::checkOpen() const
{
    if (_closed)
        throw StateError(FailureKind::Unexpected, QStringLiteral("VtTerminal is already closed."));
}

// Callers store their hook before coming here, so a callback that fires right after registration
// already finds it. Setting an empty hook still registers the function, which then tests the hook
// and does nothing.
void VtTerminal::install(GhosttyTerminalOption option, const void *callback)
{
    // The result is not checked: a failed registration only means no callback.
    B::ghostty_terminal_set(_handle, option, callback);
}

// Like the other setters, this replaces an earlier hook, so there is one listener per event. The
// hook may capture objects by reference; they have to live until close(), which drops it.
void VtTerminal::onWritePty(std::function<void(const QByteArray &)> hook)
{
    checkOpen();
    _onWritePty = std::move(hook);
    install(GHOSTTY_TERMINAL_OPT_WRITE_PTY, reinterpret_cast<const void *>(&VtTerminalCallbacks::writePty));
}

void VtTerminal::onBell(std::function<void()> hook)
{
    checkOpen();
    _onBell = std::move(hook);
    install(GHOSTTY_TERMINAL_OPT_BELL, reinterpret_cast<const void *>(&VtTerminalCallbacks::bell));
}

void VtTerminal::onTitleChanged(std::function<void()> hook)
{
    checkOpen();
    _onTitleChanged = std::move(hook);
    install(GHOSTTY_TERMINAL_OPT_TITLE_CHANGED, reinterpret_cast<const void *>(&VtTerminalCallbacks::titleChanged));
}

void VtTerminal::onSizeQuery(std::function<void()> hook)
{
    checkOpen();
    _onSizeQuery = std::move(hook);
    install(GHOSTTY_TERMINAL_OPT_SIZE, reinterpret_cast<const void *>(&VtTerminalCallbacks::size));
}

void VtTerminal::onColorSchemeQuery(std::function<void()> hook)
{
    checkOpen();
    _onColorSchemeQuery = std::move(hook);
    install(GHOSTTY_TERMINAL_OPT_COLOR_SCHEME, reinterpret_cast<const void *>(&VtTerminalCallbacks::colorScheme));
}

void VtTerminal::onDeviceAttributesQuery(std::function<void()> hook)
{
    checkOpen();
    _onDeviceAttributesQuery = std::move(hook);
    install(GHOSTTY_TERMINAL_OPT_DEVICE_ATTRIBUTES,
            reinterpret_cast<const void *>(&VtTerminalCallbacks::deviceAttributes));
}

void VtTerminal::onEnquiry(std::function<QByteArray()> hook)
{
    checkOpen();
    _onEnquiry = std::move(hook);
    install(GHOSTTY_TERMINAL_OPT_ENQUIRY, reinterpret_cast<const void *>(&VtTerminalCallbacks::enquiry));
}

void VtTerminal::onXtversion(std::function<QString()> hook)
{
    checkOpen();
    _onXtversion = std::move(hook);
    install(GHOSTTY_TERMINAL_OPT_XTVERSION, reinterpret_cast<const void *>(&VtTerminalCallbacks::xtversion));
}

QString VtTerminal::terminalString() const
{
    checkOpen();
    GhosttyString title{};
    ghosttyCheckResult(B::ghostty_terminal_get(_handle, GHOSTTY_TERMINAL_DATA_TITLE, &title), "ghostty_terminal_get");
    // An unset title has length 0 and is returned as an empty string before its pointer is looked
    // at.
    if (title.len == 0)
        return {};
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Calling the decoder only prepares the conversion; assigning to a QString carries it out. The
    // error test must therefore come after this line. The text is a copy, independent of the
    // library's title buffer.
    QString text = decoder(QByteArrayView(reinterpret_cast<const char *>(title.ptr), qsizetype(title.len)));
    if (decoder.hasError())
        throw FormatError(FailureKind::TerminalEngineFailed, QStringLiteral("The terminal title is not valid UTF-8."));
    return text;
}

// The render state receives a plain pointer to this terminal and owns nothing of it. update()
// reads through that pointer, so the terminal object must still exist then, even if it has been
// closed.
std::unique_ptr<VtRenderState> VtTerminal::createRenderState()
{
    checkOpen();
    GhosttyRenderState handle = nullptr;
    ghosttyCheckResult(B::ghostty_render_state_new(nullptr, &handle), "ghostty_render_state_new");
    return std::make_unique<VtRenderState>(this, handle);
}

// May be called repeatedly: the destructor calls it again after an explicit close and returns at
// once. Afterwards the setters, terminalString() and createRenderState() throw through
// checkOpen().
void VtTerminal::close()
{
    if (_closed)
        return;
    {
        // Leaves the table before the handle is freed. A callback fired during the free then finds
        // no wrapper, and a later terminal that gets the same handle value cannot have its entry
        // removed by this one. The lock covers only the removal, because destroying the hooks
        // below can run the destructors of whatever they captured.
        QMutexLocker locker(&tableMutex);
        table().remove(_handle);
    }
    _onWritePty = nullptr;
    _onBell = nullptr;
    _onTitleChanged = nullptr;
    _onSizeQuery = nullptr;
    _onColorSchemeQuery = nullptr;
    _onDeviceAttributesQuery = nullptr;
    _onEnquiry = nullptr;
    _enquiryAnswer.clear();
    _onXtversion = nullptr;
    _xtversionAnswer.clear();
    B::ghostty_terminal_free(_handle);
    _closed = true;
}

// ---- render state ----

VtRenderState::~VtRenderState() { close(); }

void VtRenderState::checkOpen() const
{
    if (_closed)
        throw StateError(FailureKind::Unexpected, QStringLiteral("VtRenderState is already closed."));
}

void VtRenderState::close()
{
    if (_closed)
        return;
    B::ghostty_render_state_free(_handle);
    _closed = true;
}

// The other readers see what the last update() copied, so output parsed since then shows up only
// after another call. Both objects are checked because a terminal can be closed while its render
// state is still open, and its handle is freed by then.
void VtRenderState::update()
{
    checkOpen();
    if (_terminal->isClosed())
        throw StateError(FailureKind::Unexpected, QStringLiteral("VtTerminal is already closed."));
    ghosttyCheckResult(B::ghostty_render_state_update(_handle, _terminal->handle()), "ghostty_render_state_update");
}

namespace {

// Same rule as for cellValue(): T must match the width of the requested data. The zero start value
// never reaches the caller on failure, since the check throws first.
template <typename T>
T stateValue(GhosttyRenderState handle, GhosttyRenderStateData data)
{
    T value{};
    ghosttyCheckResult(B::ghostty_render_state_get(handle, data, &value), "ghostty_render_state_get");
    return value;
}

} // namespace

int VtRenderState::cols()
{
    checkOpen();
    return stateValue<uint16_t>(_handle, GHOSTTY_RENDER_STATE_DATA_COLS);
}

int VtRenderState::rows()
{
    checkOpen();
    return stateValue<uint16_t>(_handle, GHOSTTY_RENDER_STATE_DATA_ROWS);
}

GhosttyRenderStateDirty VtRenderState::dirty()
{
    checkOpen();
    return ghosttyFromValue<GhosttyRenderStateDirty>(stateValue<uint32_t>(_handle, GHOSTTY_RENDER_STATE_DATA_DIRTY));
}

VtRenderColors VtRenderState::colors()
{
    checkOpen();
    GhosttyRenderStateColors colors{};
    // The size must be set before the call, as it tells the library how large a struct it may
    // fill.
    colors.size = sizeof(GhosttyRenderStateColors);
    ghosttyCheckResult(B::ghostty_render_state_colors_get(_handle, &colors), "ghostty_render_state_colors_get");
    return VtRenderColors::fromNative(colors);
}

GhosttyRenderStateCursorVisualStyle VtRenderState::cursorVisualStyle()
{
    checkOpen();
    return ghosttyFromValue<GhosttyRenderStateCursorVisualStyle>(
        stateValue<uint32_t>(_handle, GHOSTTY_RENDER_STATE_DATA_CURSOR_VISUAL_STYLE));
}

bool VtRenderState::cursorVisible() { return stateValue<uint8_t>(_handle, GHOSTTY_RENDER_STATE_DATA_CURSOR_VISIBLE); }
bool VtRenderState::cursorBlinking() { return stateValue<uint8_t>(_handle, GHOSTTY_RENDER_STATE_DATA_CURSOR_BLINKING); }
bool VtRenderState::cursorPasswordInput()
{
    return stateValue<uint8_t>(_handle, GHOSTTY_RENDER_STATE_DATA_CURSOR_PASSWORD_INPUT);
}
bool VtRenderState::cursorHasViewportPosition()
{
    return stateValue<uint8_t>(_handle, GHOSTTY_RENDER_STATE_DATA_CURSOR_VIEWPORT_HAS_VALUE);
}

// Empty when the cursor has no place in the viewport. Asking for that first keeps a missing
// position apart from column 0, which is a valid answer.
std::optional<int> VtRenderState::cursorViewportX()
{
    if (!cursorHasViewportPosition())
        return std::nullopt;
    return stateValue<uint16_t>(_handle, GHOSTTY_RENDER_STATE_DATA_CURSOR_VIEWPORT_X);
}

std::optional<int> VtRenderState::cursorViewportY()
{
    if (!cursorHasViewportPosition())
        return std::nullopt;
    return stateValue<uint16_t>(_handle, GHOSTTY_RENDER_STATE_DATA_CURSOR_VIEWPORT_Y);
}

// Three outcomes: no position in the viewport, on the second half of a wide character, or not. A
// plain bool would merge the first with the last.
std::optional<bool> VtRenderState::cursorOnWideTail()
{
    if (!cursorHasViewportPosition())
        return std::nullopt;
    return stateValue<uint8_t>(_handle, GHOSTTY_RENDER_STATE_DATA_CURSOR_VIEWPORT_WIDE_TAIL) != 0;
}

VtRenderCursorSnapshot VtRenderState::cursorSnapshot()
{
    VtRenderCursorSnapshot cursor;
    cursor.visualStyle = cursorVisualStyle();
    cursor.visible = cursorVisible();
    cursor.blinking = cursorBlinking();
    cursor.passwordInput = cursorPasswordInput();
    cursor.hasViewportPosition = cursorHasViewportPosition();
    cursor.viewportX = cursorViewportX();
    cursor.viewportY = cursorViewportY();
    cursor.onWideTail = cursorOnWideTail();
    return cursor;
}

// Copies the whole screen, so the cost grows with rows times columns: 80 by 24 means 1920 cells,
// each with several library calls. No update() happens between the parts, so size, colours, cursor
// and rows describe the same state.
VtRenderSnapshot VtRenderState::snapshot()
{
    checkOpen();
    VtRenderSnapshot snap;
    snap.cols = cols();
    snap.rows = rows();
    snap.dirty = dirty();
    snap.colors = colors();
    snap.cursor = cursorSnapshot();
    snap.rowSnapshots = snapshotRows();
    return snap;
}

// The iterator is a native object without a C++ owner, so it is freed by hand on both ways out. An
// exception from any row or cell passes through here, frees it and goes on to the caller; the rows
// gathered so far are dropped.
std::vector<VtRenderRowSnapshot> VtRenderState::snapshotRows()
{
    GhosttyRenderStateRowIterator iterator = nullptr;
    std::vector<VtRenderRowSnapshot> rows;
    try {
        ghosttyCheckResult(B::ghostty_render_state_row_iterator_new(nullptr, &iterator),
                           "ghostty_render_state_row_iterator_new");
        // Creating the iterator does not tie it to a screen; this call points it at the rows of
        // this render state. It takes the address of the existing iterator, so it has to follow
        // the creation.
        ghosttyCheckResult(B::ghostty_render_state_get(_handle, GHOSTTY_RENDER_STATE_DATA_ROW_ITERATOR, &iterator),
                           "ghostty_render_state_get");
        // The iterator starts before the first row, so next() comes before each read and a state
        // without rows gives an empty vector.
        while (B::ghostty_render_state_row_iterator_next(iterator))
            rows.push_back(snapshotRow(iterator));
    } catch (...) {
        // Still null when creating the iterator was what failed, and then there is nothing to
        // free.
        if (iterator)
            B::ghostty_render_state_row_iterator_free(iterator);
        throw;
    }
    if (iterator)
        B::ghostty_render_state_row_iterator_free(iterator);
    return rows;
}

// Reads the row the iterator currently stands on and does not advance it; snapshotRows() does
// that. The cell cursor made here serves this one row and follows the same create, fill, walk and
// free steps as the row iterator.
VtRenderRowSnapshot VtRenderState::snapshotRow(GhosttyRenderStateRowIterator iterator)
{
    VtRenderRowSnapshot row;
    GhosttyRenderStateRowCells cells = nullptr;
    try {
        uint8_t dirty = 0;
        ghosttyCheckResult(B::ghostty_render_state_row_get(iterator, GHOSTTY_RENDER_STATE_ROW_DATA_DIRTY, &dirty),
                           "ghostty_render_state_row_get");
        uint64_t raw = 0;
        ghosttyCheckResult(B::ghostty_render_state_row_get(iterator, GHOSTTY_RENDER_STATE_ROW_DATA_RAW, &raw),
                           "ghostty_render_state_row_get");
        ghosttyCheckResult(B::ghostty_render_state_row_cells_new(nullptr, &cells),
                           "ghostty_render_state_row_cells_new");
        ghosttyCheckResult(B::ghostty_render_state_row_get(iterator, GHOSTTY_RENDER_STATE_ROW_DATA_CELLS, &cells),
                           "ghostty_render_state_row_get");
        while (B::ghostty_render_state_row_cells_next(cells))
            row.cells.push_back(snapshotCell(cells));
        row.row = VtRowSnapshot::fromRaw(raw);
        row.dirty = dirty != 0;
    } catch (...) {
        if (cells)
            B::ghostty_render_state_row_cells_free(cells);
        throw;
    }
    if (cells)
        B::ghostty_render_state_row_cells_free(cells);
    return row;
}

// Reads the cell that the cursor stands on, in separate queries for the packed value, the style
// and the text. It owns no native object, so a throw needs no cleanup here; snapshotRow() frees
// the cursor.
VtRenderCellSnapshot VtRenderState::snapshotCell(GhosttyRenderStateRowCells cells)
{
    constexpr const char *label = "ghostty_render_state_row_cells_get";
    uint64_t raw = 0;
    ghosttyCheckResult(B::ghostty_render_state_row_cells_get(cells, GHOSTTY_RENDER_STATE_ROW_CELLS_DATA_RAW, &raw),
                       label);
    GhosttyStyle style{};
    style.size = sizeof(GhosttyStyle);
    ghosttyCheckResult(
        B::ghostty_render_state_row_cells_get(cells, GHOSTTY_RENDER_STATE_ROW_CELLS_DATA_STYLE, &style), label);
    uint32_t count = 0;
    ghosttyCheckResult(
        B::ghostty_render_state_row_cells_get(cells, GHOSTTY_RENDER_STATE_ROW_CELLS_DATA_GRAPHEMES_LEN, &count),
        label);
    QString text;
    // The length is asked for first because the next query takes a bare pointer and no size: the
    // buffer must hold all code points before the library writes. A cell without text skips this
    // and keeps an empty string.
    if (count != 0) {
        std::vector<char32_t> points(count);
        ghosttyCheckResult(B::ghostty_render_state_row_cells_get(
                               cells, GHOSTTY_RENDER_STATE_ROW_CELLS_DATA_GRAPHEMES_BUF, points.data()),
                           label);
        // Converts to UTF-16, so the length of the text can differ from count. An "e" with a
        // combining accent has count 2 and length 2; one emoji above U+FFFF has count 1 and length
        // 2, as a surrogate pair.
        text = QString::fromUcs4(points.data(), qsizetype(count));
    }
    return {VtCellSnapshot::fromRaw(raw), VtStyle::fromNative(style), text};
}

// The flag makes a second call do nothing, so the handle is freed once; it must not be used for
// encoding afterwards.
void VtKeyEncoder::close()
{
    if (_closed)
        return;
    B::ghostty_key_encoder_free(_handle);
    _closed = true;
}

void VtMouseEncoder::close()
{
    if (_closed)
        return;
    B::ghostty_mouse_encoder_free(_handle);
    _closed = true;
}

/*
 * Puts C++ owners and plain value records around the native terminal library.
 * GhosttyVt::newTerminal makes a VtTerminal, which calls back into the app through its hooks and
 * hands out a VtRenderState. snapshot() on that state gathers size, colours, cursor and rows into
 * one VtRenderSnapshot, with the fromNative and fromRaw functions turning native values into
 * records. Cell colours stay symbolic in the snapshot until VtRenderColors resolves them to RGB.
 */
#pragma once

// The terminal core seen from the app: a terminal with optional hooks and a render
// state that copies the screen into plain snapshot records holding no native memory.
#include "emulator/ghostty_bindings.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct VtRgbColor {
    int r = 0;
    int g = 0;
    int b = 0;

    static VtRgbColor fromNative(GhosttyColorRgb color);
    QString toString() const;
    bool operator==(const VtRgbColor &) const = default;
};

// The default value has the none tag and both optionals empty. Equality compares the tag and both
// optionals, so palette index 1 differs from a direct RGB colour even when the palette shows the
// same red for it.
struct VtStyleColor {
    std::optional<VtRgbColor> rgb;
    GhosttyStyleColorTag tag = GHOSTTY_STYLE_COLOR_NONE;
    std::optional<int> paletteIndex;

    static const VtStyleColor &none();
    static VtStyleColor fromNative(const GhosttyStyleColor &color);
    bool operator==(const VtStyleColor &) const = default;
};

struct VtStyle {
    VtStyleColor foreground;
    VtStyleColor background;
    VtStyleColor underlineColor;
    // The eight native flags in their native order (bytes 56 to 63).
    bool bold = false;
    bool italic = false;
    bool faint = false;
    bool blink = false;
    bool inverse = false;
    bool invisible = false;
    bool strikethrough = false;
    bool overline = false;
    GhosttySgrUnderline underline = GHOSTTY_SGR_UNDERLINE_NONE;

    static VtStyle fromNative(const GhosttyStyle &style);
};

struct VtRenderColors {
    VtRgbColor background;
    VtRgbColor foreground;
    std::optional<VtRgbColor> cursor;
    std::vector<VtRgbColor> palette; // 256 entries

    static VtRenderColors fromNative(const GhosttyRenderStateColors &colors);
    // The index refers to the 256-entry palette, so 0 to 255. A default-constructed VtRenderColors
    // has an empty palette, in which no index has an entry yet.
    VtRgbColor paletteAt(int index) const;
    // The fallback is needed because a VtStyleColor may carry neither an RGB value nor a palette
    // index.
    VtRgbColor resolve(const VtStyleColor &color, const VtRgbColor &fallback) const;
    VtRgbColor resolveForeground(const VtStyle &style) const;
    VtRgbColor resolveBackground(const VtStyle &style) const;
    VtRgbColor resolveUnderlineColor(const VtStyle &style) const;
};

struct VtRenderCursorSnapshot {
    GhosttyRenderStateCursorVisualStyle visualStyle = GHOSTTY_RENDER_STATE_CURSOR_VISUAL_STYLE_BLOCK;
    bool visible = false;
    bool blinking = false;
    bool passwordInput = false;
    bool hasViewportPosition = false;
    // Empty rather than 0 by default, since 0 is a real column and row and would read as a cursor
    // in the top left corner.
    std::optional<int> viewportX;
    std::optional<int> viewportY;
    std::optional<bool> onWideTail;
};

struct VtCellSnapshot {
    uint32_t codepoint = 0;
    GhosttyCellContentTag contentTag = GHOSTTY_CELL_CONTENT_CODEPOINT;
    GhosttyCellWide wide = GHOSTTY_CELL_WIDE_NARROW;
    bool hasText = false;
    bool hasStyling = false;
    uint16_t styleId = 0;
    bool hasHyperlink = false;
    bool isProtected = false;
    GhosttyCellSemanticContent semanticContent = GHOSTTY_CELL_SEMANTIC_OUTPUT;
    std::optional<int> bgPaletteIndex;
    std::optional<VtRgbColor> bgRgb;

    static VtCellSnapshot fromRaw(GhosttyCell raw);
    // Both tests are needed: a cell without text but with another content tag, such as one holding
    // only a background colour, still has something to draw. Styling does not count, so a styled
    // cell without text and with the codepoint tag is empty.
    bool isEmpty() const { return !hasText && contentTag == GHOSTTY_CELL_CONTENT_CODEPOINT; }
};

struct VtRowSnapshot {
    bool wrap = false;
    bool wrapContinuation = false;
    bool grapheme = false;
    bool styled = false;
    bool hyperlink = false;
    GhosttyRowSemanticPrompt semanticPrompt = GHOSTTY_ROW_SEMANTIC_NONE;
    bool kittyVirtualPlaceholder = false;

    static VtRowSnapshot fromRaw(GhosttyRow raw);
};

struct VtRenderCellSnapshot {
    VtCellSnapshot cell;
    VtStyle style;
    // A string, because one visible character can take several code points, such as a letter
    // followed by a combining accent, while cell.codepoint has room for one.
    QString text;
};

struct VtRenderRowSnapshot {
    bool dirty = false;
    VtRowSnapshot row;
    std::vector<VtRenderCellSnapshot> cells;
};

struct VtRenderSnapshot {
    int cols = 0;
    int rows = 0;
    GhosttyRenderStateDirty dirty = GHOSTTY_RENDER_STATE_DIRTY_FALSE;
    VtRenderColors colors;
    VtRenderCursorSnapshot cursor;
    std::vector<VtRenderRowSnapshot> rowSnapshots;
};

class VtRenderState;

// Owns one native terminal. Hooks run on the thread that is inside a library call.
class VtTerminal {
public:
    // Not copyable: a second object with the same handle would have its own _closed flag and could
    // not tell that the first had closed it.
    VtTerminal(const VtTerminal &) = delete;
    VtTerminal &operator=(const VtTerminal &) = delete;
    ~VtTerminal();

    void onWritePty(std::function<void(const QByteArray &)> hook);
    void onBell(std::function<void()> hook);
    void onTitleChanged(std::function<void()> hook);
    void onSizeQuery(std::function<void()> hook);
    void onColorSchemeQuery(std::function<void()> hook);
    void onDeviceAttributesQuery(std::function<void()> hook);
    void onEnquiry(std::function<QByteArray()> hook);
    void onXtversion(std::function<QString()> hook);

    QString terminalString() const;
    // The caller owns the result, which holds a plain pointer back to this terminal and does not
    // keep it alive.
    std::unique_ptr<VtRenderState> createRenderState();
    void close();
    bool isClosed() const { return _closed; }
    // Returned without looking at _closed, so a caller that may run after close() asks isClosed()
    // first.
    GhosttyTerminal handle() const { return _handle; }

private:
    friend struct VtTerminalCallbacks;
    friend std::unique_ptr<VtTerminal> newVtTerminal(GhosttyTerminal handle);
    // Private, so outside code gets a terminal through the friend newVtTerminal; std::make_unique
    // cannot reach this constructor.
    explicit VtTerminal(GhosttyTerminal handle);
    void checkOpen() const;
    void install(GhosttyTerminalOption option, const void *callback);

    GhosttyTerminal _handle;
    bool _closed = false;
    std::function<void(const QByteArray &)> _onWritePty;
    std::function<void()> _onBell;
    std::function<void()> _onTitleChanged;
    std::function<void()> _onSizeQuery;
    std::function<void()> _onColorSchemeQuery;
    std::function<void()> _onDeviceAttributesQuery;
    std::function<QByteArray()> _onEnquiry;
    std::function<QString()> _onXtversion;
    // Members rather than locals, so the bytes of an answer stay alive after the hook that
    // produced it has returned. The xtversion hook gives a QString, which has to be encoded to fit
    // its buffer.
    QByteArray _enquiryAnswer;
    QByteArray _xtversionAnswer;
};

class VtRenderState {
public:
    VtRenderState(VtTerminal *terminal, GhosttyRenderState handle) : _terminal(terminal), _handle(handle) {}
    VtRenderState(const VtRenderState &) = delete;
    VtRenderState &operator=(const VtRenderState &) = delete;
    ~VtRenderState();

    void update();
    VtRenderSnapshot snapshot();
    void close();
    bool isClosed() const { return _closed; }
    GhosttyRenderState handle() const { return _handle; }

    int cols();
    int rows();
    GhosttyRenderStateDirty dirty();
    VtRenderColors colors();
    VtRenderCursorSnapshot cursorSnapshot();
    GhosttyRenderStateCursorVisualStyle cursorVisualStyle();
    bool cursorVisible();
    bool cursorBlinking();
    bool cursorPasswordInput();
    bool cursorHasViewportPosition();
    std::optional<int> cursorViewportX();
    std::optional<int> cursorViewportY();
    std::optional<bool> cursorOnWideTail();

private:
    void checkOpen() const;
    std::vector<VtRenderRowSnapshot> snapshotRows();
    // The copy is nested like the screen: snapshotRows collects the rows, this builds one row from
    // the iterator, and snapshotCell builds one cell from the row's cells.
    VtRenderRowSnapshot snapshotRow(GhosttyRenderStateRowIterator iterator);
    VtRenderCellSnapshot snapshotCell(GhosttyRenderStateRowCells cells);

    VtTerminal *_terminal;
    GhosttyRenderState _handle;
    bool _closed = false;
};

namespace GhosttyVt {
// Checks the arguments before any native call: cols and rows 1..65535, maxScrollback >= 0.
std::unique_ptr<VtTerminal> newTerminal(int64_t cols, int64_t rows, int64_t maxScrollback);
// Takes 64 bits so that a value too large is still visible to the check: narrowed to 16 bits
// first, 65537 would arrive as 1 and pass.
int64_t checkPositiveUint16(int64_t value, const char *name);
int64_t checkNonNegative(int64_t value, const char *name);
} // namespace GhosttyVt

// Key and mouse encoders: this app never makes one, but a holder closes what it owns.
class VtKeyEncoder {
public:
    explicit VtKeyEncoder(GhosttyKeyEncoder handle) : _handle(handle) {}
    // The class has no destructor of its own, so letting the object go does not release the
    // handle; the holder has to call this.
    void close();

private:
    GhosttyKeyEncoder _handle;
    bool _closed = false;
};

class VtMouseEncoder {
public:
    explicit VtMouseEncoder(GhosttyMouseEncoder handle) : _handle(handle) {}
    void close();

private:
    GhosttyMouseEncoder _handle;
    bool _closed = false;
};

// One terminal: libvterm's parser and state machine driving our own grid.
#pragma once

#include "tarvex_vt.h"
#include "vt_grid.h"

#include <mutex>
#include <string>
#include <vterm.h>

struct GhosttyTerminalImpl {
    GhosttyTerminalImpl(uint16_t cols, uint16_t rows, size_t maxScrollback);
    ~GhosttyTerminalImpl();
    GhosttyTerminalImpl(const GhosttyTerminalImpl &) = delete;
    GhosttyTerminalImpl &operator=(const GhosttyTerminalImpl &) = delete;

    void feed(const uint8_t *bytes, size_t len);
    void resize(uint16_t cols, uint16_t rows);
    void clear();
    uint32_t scrollViewport(int32_t delta);
    void paste(const uint8_t *utf8, size_t len);

    tarvex::vt::Screen &screen() { return altScreen ? alt : primary; }
    // Row of the viewport (0 = top), taking the scrolled-back offset into account.
    const tarvex::vt::Row &viewportRow(int y) const;
    bool wrapContinuation(int y) const;

    std::recursive_mutex lock;
    VTerm *vt = nullptr;
    VTermState *state = nullptr;
    uint16_t cols;
    uint16_t rows;
    tarvex::vt::Screen primary;
    tarvex::vt::Screen alt;
    tarvex::vt::Scrollback scrollback;
    bool altScreen = false;
    uint32_t viewportOffset = 0;

    // Pen and cursor as libvterm reports them.
    TarvexVtCell pen{};
    VTermPos cursor{0, 0};
    bool cursorVisible = true;
    bool cursorBlink = true;
    bool reverseVideo = false;
    uint8_t cursorShape = GHOSTTY_RENDER_STATE_CURSOR_VISUAL_STYLE_BLOCK;
    uint8_t mouseTracking = 0;
    std::string title;

    // Damage: every change stamps the rows it touches with the current generation.
    uint64_t generation = 1;
    uint64_t layoutGeneration = 1; // size, screen switch, viewport or colours changed

    // Auto-wrap detection: a glyph at the right edge followed by one at column 0
    // with no cursor movement of its own in between.
    bool lastGlyphAtEdge = false;
    int lastGlyphRow = -1;
    int movesSinceGlyph = 0;

    GhosttyRenderStateColors colors{};

    GhosttyTerminalWritePtyFn onWritePty = nullptr;
    GhosttyTerminalBellFn onBell = nullptr;
    GhosttyTerminalTitleChangedFn onTitleChanged = nullptr;
    GhosttyTerminalSizeFn onSize = nullptr;
    GhosttyTerminalColorSchemeFn onColorScheme = nullptr;
    GhosttyTerminalDeviceAttributesFn onDeviceAttributes = nullptr;
    GhosttyTerminalEnquiryFn onEnquiry = nullptr;
    GhosttyTerminalXtversionFn onXtversion = nullptr;

    void writeToPty(const char *bytes, size_t len);
    TarvexVtCell blank() const;
    void pushToScrollback(tarvex::vt::Row &row);
};

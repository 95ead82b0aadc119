// A copy of a terminal's viewport for drawing: rows are copied only when changed.
#pragma once

#include "tarvex_vt.h"
#include "vt_grid.h"

#include <vector>

struct GhosttyTerminalImpl;

struct GhosttyRenderStateImpl {
    struct RowInfo {
        bool dirty = true;
        bool wrap = false;
        bool wrapContinuation = false;
        bool styled = false;
        bool hyperlink = false;
        bool kittyPlaceholder = false;
        uint8_t semantic = 0;
        std::vector<tarvex::vt::CellExtra> extras;
    };

    void update(GhosttyTerminalImpl &terminal);
    // Needs 0 <= y < rows; with 80 columns, row 2 starts at cell 160. A full update reassigns
    // cells, so don't keep the pointer across one.
    const TarvexVtCell *row(int y) const { return cells.data() + size_t(y) * cols; }

    uint16_t cols = 0;
    uint16_t rows = 0;
    // Derived from the rows only: cursor and colour fields are refreshed without raising it.
    GhosttyRenderStateDirty dirty = GHOSTTY_RENDER_STATE_DIRTY_FULL;
    std::vector<TarvexVtCell> cells;
    std::vector<RowInfo> rowInfo;
    GhosttyRenderStateColors colors{};
    std::vector<uint32_t> underlineColors; // by slot, as the terminal hands them out

    uint8_t cursorStyle = GHOSTTY_RENDER_STATE_CURSOR_VISUAL_STYLE_BLOCK;
    bool cursorVisible = false;
    bool cursorBlinking = false;
    bool cursorInViewport = false;
    // Meaningful only while cursorInViewport is set; otherwise left from an earlier update.
    uint16_t cursorX = 0;
    uint16_t cursorY = 0;
    bool cursorOnWideTail = false;

    const GhosttyTerminalImpl *source = nullptr;
    // Rows with a changed stamp above this are copied again; a held update leaves it alone.
    uint64_t seenGeneration = 0;
    uint64_t seenLayout = 0;
};

struct GhosttyRenderStateRowIteratorImpl {
    GhosttyRenderStateImpl *state = nullptr;
    int y = -1;
};

struct GhosttyRenderStateRowCellsImpl {
    GhosttyRenderStateImpl *state = nullptr;
    int y = 0;
    int x = -1;
};

#include "vt_render_state.h"

#include "vt_terminal.h"

#include <algorithm>
#include <cstring>

void GhosttyRenderStateImpl::update(GhosttyTerminalImpl &t)
{
    const bool full = source != &t || cols != t.cols || rows != t.rows || seenLayout != t.layoutGeneration;
    if (full) {
        cols = t.cols;
        rows = t.rows;
        cells.assign(size_t(cols) * rows, TarvexVtCell{});
        rowInfo.assign(rows, RowInfo{});
    }
    bool any = false;
    for (int y = 0; y < rows; ++y) {
        const auto &src = t.viewportRow(y);
        RowInfo &info = rowInfo[y];
        info.dirty = full || src.changed > seenGeneration;
        if (!info.dirty)
            continue;
        any = true;
        TarvexVtCell *dst = cells.data() + size_t(y) * cols;
        const size_t n = std::min<size_t>(src.cells.size(), cols);
        std::memcpy(dst, src.cells.data(), n * sizeof(TarvexVtCell));
        std::fill(dst + n, dst + cols, TarvexVtCell{});
        info.wrap = src.wrap;
        info.wrapContinuation = t.wrapContinuation(y);
        info.extras = src.extras;
        info.styled = std::any_of(dst, dst + cols, [](const TarvexVtCell &c) {
            return c.fg || c.bg || (c.flags & ~(TARVEX_VT_FLAG_WIDE_MASK | TARVEX_VT_FLAG_GRAPHEME));
        });
    }
    dirty = full ? GHOSTTY_RENDER_STATE_DIRTY_FULL : any ? GHOSTTY_RENDER_STATE_DIRTY_PARTIAL
                                                         : GHOSTTY_RENDER_STATE_DIRTY_FALSE;
    colors = t.colors;

    cursorStyle = t.cursorShape;
    cursorVisible = t.cursorVisible;
    cursorBlinking = t.cursorBlink;
    const int64_t y = int64_t(t.cursor.row) + t.viewportOffset;
    cursorInViewport = y >= 0 && y < rows && t.cursor.col >= 0 && t.cursor.col < cols;
    if (cursorInViewport) {
        cursorX = uint16_t(t.cursor.col);
        cursorY = uint16_t(y);
        const uint16_t wide = row(cursorY)[cursorX].flags & TARVEX_VT_FLAG_WIDE_MASK;
        cursorOnWideTail = wide == (GHOSTTY_CELL_WIDE_SPACER_TAIL << TARVEX_VT_FLAG_WIDE_SHIFT);
    }

    source = &t;
    seenGeneration = t.generation;
    seenLayout = t.layoutGeneration;
}

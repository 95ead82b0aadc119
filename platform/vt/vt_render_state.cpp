/*
 * Copies what a terminal shows into a render state for drawing. The update compares the terminal's
 * identity, size and layout with those of the previous copy, takes over the rows stamped later
 * than it, then sets the overall dirty level, colours and cursor. The stamps are stored last,
 * since the row checks need the old ones.
 */
#include "vt_render_state.h"

#include "vt_terminal.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace {

// Kitty's placeholder for images drawn in text cells.
constexpr uint32_t kKittyPlaceholder = 0x10EEEE;

} // namespace

void GhosttyRenderStateImpl::update(GhosttyTerminalImpl &t)
{
    // While a program draws a synchronized update, keep showing the last complete frame.
    if (source == &t && t.synchronizedOutputHeld()) {
        // The seen stamps stay as they were, so rows changed during the hold still count as newer
        // and are copied by the first update after it.
        dirty = GHOSTTY_RENDER_STATE_DIRTY_FALSE;
        for (auto &info : rowInfo)
            info.dirty = false;
        return;
    }
    // Another terminal's generations can't be compared with the stored one, so a new source copies
    // every row.
    const bool full = source != &t || cols != t.cols || rows != t.rows || seenLayout != t.layoutGeneration;
    if (full) {
        cols = t.cols;
        rows = t.rows;
        cells.assign(size_t(cols) * rows, TarvexVtCell{});
        rowInfo.assign(rows, RowInfo{});
    }
    bool any = false;
    const bool moved = (t.altScreen ? t.alt : t.primary).moved > seenGeneration;
    for (int y = 0; y < rows; ++y) {
        const auto &src = t.viewportRow(y);
        RowInfo &info = rowInfo[y];
        // A row that moved may carry an old stamp at a new y, so a move recopies the whole
        // viewport.
        info.dirty = full || moved || src.changed > seenGeneration;
        if (!info.dirty)
            continue;
        assert(src.wideIntact() && "a row shows half of a wide character");
        any = true;
        TarvexVtCell *dst = cells.data() + size_t(y) * cols;
        const size_t n = std::min<size_t>(src.cells.size(), cols);
        std::memcpy(dst, src.cells.data(), n * sizeof(TarvexVtCell));
        std::fill(dst + n, dst + cols, TarvexVtCell{});
        info.wrap = src.wrap;
        info.wrapContinuation = t.wrapContinuation(y);
        info.extras = src.extras;
        info.semantic = src.semantic;
        info.styled = info.hyperlink = info.kittyPlaceholder = false;
        for (const TarvexVtCell *c = dst; c != dst + cols; ++c) {
            // Wide, grapheme and hyperlink bits alone don't make a row styled.
            info.styled |= c->fg || c->bg || (c->extra & TARVEX_VT_EXTRA_UNDERLINE_MASK)
                           || (c->flags & ~(TARVEX_VT_FLAG_WIDE_MASK | TARVEX_VT_FLAG_GRAPHEME | TARVEX_VT_FLAG_HYPERLINK));
            info.hyperlink |= (c->flags & TARVEX_VT_FLAG_HYPERLINK) != 0;
            info.kittyPlaceholder |= c->codepoint == kKittyPlaceholder;
        }
    }
    dirty = full ? GHOSTTY_RENDER_STATE_DIRTY_FULL : any ? GHOSTTY_RENDER_STATE_DIRTY_PARTIAL
                                                         : GHOSTTY_RENDER_STATE_DIRTY_FALSE;
    colors = t.colors;
    if (underlineColors.size() != t.underlineColors.size())
        underlineColors = t.underlineColors;

    cursorStyle = t.cursorShape;
    cursorVisible = t.modes.cursorVisible;
    cursorBlinking = t.modes.cursorBlink;
    // With 24 rows, the cursor on row 20 and an offset of 5, y is 25: out of view, and cursorX,
    // cursorY and cursorOnWideTail keep their last values.
    const int64_t y = int64_t(t.cursor.y) + t.viewportOffset;
    cursorInViewport = y >= 0 && y < rows && t.cursor.x >= 0 && t.cursor.x < cols;
    if (cursorInViewport) {
        cursorX = uint16_t(t.cursor.x);
        cursorY = uint16_t(y);
        const uint16_t wide = row(cursorY)[cursorX].flags & TARVEX_VT_FLAG_WIDE_MASK;
        cursorOnWideTail = wide == (GHOSTTY_CELL_WIDE_SPACER_TAIL << TARVEX_VT_FLAG_WIDE_SHIFT);
    }

    source = &t;
    seenGeneration = t.generation;
    seenLayout = t.layoutGeneration;
}

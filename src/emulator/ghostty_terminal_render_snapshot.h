/*
 * Plain value types that carry a terminal picture from the native snapshot to the painter.
 * toRenderSnapshot fills them from the top down: snapshot, rows, cells, and in each cell a
 * resolved style. The original colour choices are kept beside the resolved ones, so a caller can
 * resolve them again through another palette. Colours and palettes can also be compared and
 * hashed.
 */
#pragma once

// The drawing-ready model of a render snapshot: every colour resolved.
#include "emulator/vt_terminal.h"

#include <QColor>
#include <QHashFunctions>
#include <QString>
#include <optional>
#include <vector>

// Holds either a direct colour or a palette index; both empty is possible too. If both are set,
// GhosttyTerminalPalette::resolve uses the index.
struct GhosttyTerminalColor {
    std::optional<int> rgb; // 0xRRGGBB
    std::optional<int> paletteIndex;
    bool operator==(const GhosttyTerminalColor &) const = default;
};

struct GhosttyTerminalPalette {
    std::vector<QColor> colors; // indexes 0 to 15

    static const GhosttyTerminalPalette &defaultPalette();
    // Returns the fallback for no colour and for an index outside 0 to 255.
    QColor resolve(const std::optional<GhosttyTerminalColor> &color, const QColor &fallback) const;
    bool operator==(const GhosttyTerminalPalette &) const = default;
};

struct GhosttyTerminalResolvedStyle {
    QColor foreground;
    // May be fully transparent, when no background was set and the style is not inverse; the
    // foreground gets a theme colour instead.
    QColor background;
    QColor underlineColor;
    std::optional<GhosttyTerminalColor> foregroundTerminalColor;
    std::optional<GhosttyTerminalColor> backgroundTerminalColor;
    bool bold = false;          // native flag at 56
    bool italic = false;        // 57
    bool blink = false;         // 59
    bool overline = false;      // 63
    bool strikethrough = false; // 62
    GhosttySgrUnderline underline = GHOSTTY_SGR_UNDERLINE_NONE;
    bool inverse = false;
    bool invisible = false;
    bool faint = false;
    bool hasUnderlineColor = false;
    bool hasForeground = false;
    bool hasBackground = false;

    static GhosttyTerminalResolvedStyle fromNativeStyleWithRenderColors(const VtRenderColors &colors,
                                                                        const VtStyle &style);
};

inline size_t qHash(const GhosttyTerminalColor &c, size_t seed = 0)
{
    // Hashing has_value() separates an absent field from one that holds 0, since both give 0
    // through value_or.
    return qHashMulti(seed, c.paletteIndex.has_value(), c.paletteIndex.value_or(0), c.rgb.has_value(),
                      c.rgb.value_or(0));
}

inline size_t qHash(const GhosttyTerminalPalette &p, size_t seed = 0)
{
    // Each hash seeds the next, so the order of colours counts. An empty palette returns the seed
    // unchanged.
    for (const QColor &c : p.colors)
        seed = qHashMulti(seed, c.rgba());
    return seed;
}

std::optional<GhosttyTerminalColor> toTerminalColor(const VtStyleColor &color);

struct GhosttyTerminalRenderCellMetadata {
    // Set only when the cell's content is a background colour, apart from the background in its
    // style.
    std::optional<QColor> backgroundColor;
};

struct GhosttyTerminalRenderCell {
    QString text;
    // In columns: 2 for a wide character, otherwise 1.
    int width = 1;
    bool hasHyperlink = false;
    GhosttyTerminalRenderCellMetadata metadata;
    GhosttyTerminalResolvedStyle style;
};

struct GhosttyTerminalRenderRow {
    bool wrap = false;
    bool wrapContinuation = false;
    // Can hold fewer entries than the snapshot has columns, so add up the widths to find a column.
    std::vector<GhosttyTerminalRenderCell> cells;
};

struct GhosttyTerminalRenderCursor {
    GhosttyRenderStateCursorVisualStyle visualStyle = GHOSTTY_RENDER_STATE_CURSOR_VISUAL_STYLE_BLOCK;
    bool visible = false;
    bool blinking = false;
    bool passwordInput = false;
    bool hasViewportPosition = false;
    std::optional<int> row;
    std::optional<int> col;
    bool onWideTail = false;
};

struct GhosttyTerminalRenderSnapshot {
    int cols = 0;
    int rows = 0;
    QColor background;
    QColor foreground;
    GhosttyTerminalRenderCursor cursor;
    std::vector<GhosttyTerminalRenderRow> renderRows;
};

GhosttyTerminalRenderSnapshot toRenderSnapshot(const VtRenderSnapshot &snapshot);

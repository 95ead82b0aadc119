/*
 * Turns a native render snapshot into one that can be painted without further lookups.
 * toRenderSnapshot walks rows and cells, and for each kept cell resolves its style against the
 * snapshot's colours. Inside that work a fully zero colour marks "not set", and is replaced by a
 * theme colour where something must be drawn. The palette's own resolve covers colours given as an
 * index from 0 to 255 or as packed RGB.
 */
#include "emulator/ghostty_terminal_render_snapshot.h"

namespace {

QColor opaque(const VtRgbColor &c) { return QColor::fromRgb(c.r, c.g, c.b); }
QColor transparent() { return QColor::fromRgbF(0, 0, 0, 0); }
// All four channels must be zero. Opaque black has alpha 255, so it is not mistaken for an unset
// colour.
bool isTransparent(const QColor &c) { return c.alpha() == 0 && c.red() == 0 && c.green() == 0 && c.blue() == 0; }

} // namespace

const GhosttyTerminalPalette &GhosttyTerminalPalette::defaultPalette()
{
    static const GhosttyTerminalPalette palette{{
        QColor::fromRgba(0xFF1D2430), QColor::fromRgba(0xFFF7768E), QColor::fromRgba(0xFF9ECE6A),
        QColor::fromRgba(0xFFE0AF68), QColor::fromRgba(0xFF7AA2F7), QColor::fromRgba(0xFFBB9AF7),
        QColor::fromRgba(0xFF7DCFFF), QColor::fromRgba(0xFFC0CAF5), QColor::fromRgba(0xFF414868),
        QColor::fromRgba(0xFFFF899D), QColor::fromRgba(0xFFB9F27C), QColor::fromRgba(0xFFF0C47A),
        QColor::fromRgba(0xFF8DB6FF), QColor::fromRgba(0xFFCBA6FF), QColor::fromRgba(0xFF94E2FF),
        QColor::fromRgba(0xFFE6EDF3),
    }};
    return palette;
}

QColor GhosttyTerminalPalette::resolve(const std::optional<GhosttyTerminalColor> &color, const QColor &fallback) const
{
    if (!color)
        return fallback;
    if (!color->paletteIndex) {
        // Reached only without a palette index, so an index wins if both are set. The bytes are
        // unpacked from the top: 0x7AA2F7 gives 122, 162, 247. With neither value the result is
        // black, not the fallback.
        const int rgb = color->rgb.value_or(0);
        return QColor::fromRgb((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
    }
    const int index = *color->paletteIndex;
    // The size test guards a palette with fewer than 16 entries; a missing entry ends at the
    // fallback below.
    if (index >= 0 && index <= 15 && size_t(index) < colors.size())
        return colors[size_t(index)];
    if (index >= 16 && index <= 231) {
        // Indexes 16 to 231 form a 6x6x6 cube, red changing slowest. For 208, i is 192: 192 / 36 =
        // 5 gives 255, 32 % 6 = 2 gives 135 and 192 % 6 = 0 gives 0, an orange.
        static const int levels[6] = {0, 95, 135, 175, 215, 255};
        const int i = index - 16;
        return QColor::fromRgb(levels[(i / 36) % 6], levels[(i / 6) % 6], levels[i % 6]);
    }
    if (index >= 232 && index <= 255) {
        // An even ramp in steps of 10: 232 gives 8, 244 gives 128 and 255 gives 238.
        const int grey = 8 + 10 * (index - 232);
        return QColor::fromRgb(grey, grey, grey);
    }
    return fallback;
}

std::optional<GhosttyTerminalColor> toTerminalColor(const VtStyleColor &color)
{
    if (color.tag == GHOSTTY_STYLE_COLOR_NONE)
        return std::nullopt;
    // Packs the channels as 0xRRGGBB, the layout resolve unpacks: 1, 2, 3 becomes 66051. Exactly
    // one of the two fields is set in either branch.
    if (color.rgb)
        return GhosttyTerminalColor{color.rgb->r * 65536 + color.rgb->g * 256 + color.rgb->b, std::nullopt};
    if (color.paletteIndex)
        return GhosttyTerminalColor{std::nullopt, *color.paletteIndex};
    // A tag that names a colour but carries no value counts as no colour.
    return std::nullopt;
}

GhosttyTerminalResolvedStyle GhosttyTerminalResolvedStyle::fromNativeStyleWithRenderColors(const VtRenderColors &colors,
                                                                                           const VtStyle &style)
{
    GhosttyTerminalResolvedStyle out;
    // The flags come from the native tags before any swapping, so they describe what the style
    // asked for, not what is finally drawn.
    out.hasForeground = style.foreground.tag != GHOSTTY_STYLE_COLOR_NONE;
    out.hasBackground = style.background.tag != GHOSTTY_STYLE_COLOR_NONE;
    out.hasUnderlineColor = style.underlineColor.tag != GHOSTTY_STYLE_COLOR_NONE;

    QColor fg = out.hasForeground ? opaque(colors.resolveForeground(style)) : transparent();
    QColor bg = out.hasBackground ? opaque(colors.resolveBackground(style)) : transparent();
    // Inverse needs real colours on both sides. With neither set, the unset foreground first
    // becomes the theme foreground, which then moves to the background, and the text takes the
    // theme background.
    if (style.inverse) {
        if (isTransparent(fg))
            fg = opaque(colors.foreground);
        if (out.hasBackground) {
            std::swap(fg, bg);
        } else {
            bg = fg;
            fg = opaque(colors.background);
        }
    }
    // Runs after the inverse step, so the text vanishes into the background that is really drawn.
    if (style.invisible)
        fg = isTransparent(bg) ? opaque(colors.background) : bg;
    // Text must have a colour, so an unset foreground falls back to the theme. The background may
    // stay transparent.
    if (isTransparent(fg))
        fg = opaque(colors.foreground);
    // Comes last: applied before the inverse step, the reduced alpha could end up on the
    // background.
    if (style.faint)
        fg.setAlphaF(0.72f);

    out.foreground = fg;
    out.background = bg;
    out.underlineColor = out.hasUnderlineColor ? opaque(colors.resolveUnderlineColor(style)) : transparent();
    out.foregroundTerminalColor = toTerminalColor(style.foreground);
    out.backgroundTerminalColor = toTerminalColor(style.background);
    out.bold = style.bold;
    out.italic = style.italic;
    out.blink = style.blink;
    out.overline = style.overline;
    out.strikethrough = style.strikethrough;
    out.underline = style.underline;
    out.inverse = style.inverse;
    out.invisible = style.invisible;
    out.faint = style.faint;
    return out;
}

GhosttyTerminalRenderSnapshot toRenderSnapshot(const VtRenderSnapshot &snapshot)
{
    GhosttyTerminalRenderSnapshot out;
    out.cols = snapshot.cols;
    out.rows = snapshot.rows;
    out.foreground = opaque(snapshot.colors.foreground);
    out.background = opaque(snapshot.colors.background);

    // Covers cells whose content is itself a background colour; other cells yield nullopt. The
    // snapshot's palette is tried first, then the default one: with 16 snapshot entries, index 208
    // is computed from the colour cube. The lambda reads out.background, so that must be set
    // before the first call.
    auto resolveCellBackgroundColor = [&](const VtCellSnapshot &cell) -> std::optional<QColor> {
        if (cell.contentTag == GHOSTTY_CELL_CONTENT_BG_COLOR_PALETTE && cell.bgPaletteIndex) {
            const int i = *cell.bgPaletteIndex;
            if (i >= 0 && size_t(i) < snapshot.colors.palette.size())
                return opaque(snapshot.colors.palette[size_t(i)]);
            return GhosttyTerminalPalette::defaultPalette().resolve(GhosttyTerminalColor{std::nullopt, i},
                                                                     out.background);
        }
        if (cell.contentTag == GHOSTTY_CELL_CONTENT_BG_COLOR_RGB && cell.bgRgb)
            return opaque(*cell.bgRgb);
        return std::nullopt;
    };

    out.renderRows.reserve(snapshot.rowSnapshots.size());
    for (const auto &rowSnap : snapshot.rowSnapshots) {
        GhosttyTerminalRenderRow row;
        row.wrap = rowSnap.row.wrap;
        row.wrapContinuation = rowSnap.row.wrapContinuation;
        row.cells.reserve(rowSnap.cells.size());
        for (const auto &cellSnap : rowSnap.cells) {
            // The second half of a wide character is left out, as the first half gets width 2. A
            // cell's position in the vector is therefore not its column: after cells of width 2
            // and 1, the next one starts at column 3.
            if (cellSnap.cell.wide == GHOSTTY_CELL_WIDE_SPACER_TAIL)
                continue;
            GhosttyTerminalRenderCell cell;
            cell.text = cellSnap.text;
            cell.width = cellSnap.cell.wide == GHOSTTY_CELL_WIDE_WIDE ? 2 : 1;
            cell.hasHyperlink = cellSnap.cell.hasHyperlink;
            cell.metadata.backgroundColor = resolveCellBackgroundColor(cellSnap.cell);
            cell.style = GhosttyTerminalResolvedStyle::fromNativeStyleWithRenderColors(snapshot.colors, cellSnap.style);
            row.cells.push_back(std::move(cell));
        }
        out.renderRows.push_back(std::move(row));
    }

    const auto &c = snapshot.cursor;
    out.cursor.visualStyle = c.visualStyle;
    out.cursor.visible = c.visible;
    out.cursor.blinking = c.blinking;
    out.cursor.passwordInput = c.passwordInput;
    out.cursor.hasViewportPosition = c.hasViewportPosition;
    // Row and column stay optional, so a cursor without a viewport position is not mistaken for
    // one at 0, 0.
    out.cursor.row = c.viewportY;
    out.cursor.col = c.viewportX;
    out.cursor.onWideTail = c.onWideTail.value_or(false);
    return out;
}

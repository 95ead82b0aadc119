/*
 * Draws terminal rows with QPainter from the cells of a Ghostty render state. setAppearance turns
 * the theme into what painting reads: a 256-colour palette, four font variants, their ASCII glyph
 * indexes and the cell size. paintRows then fills a row's background, lays merged colour spans
 * over it and draws text and lines last, resolving cell colours through color(). Plain ASCII goes
 * through cached glyph indexes and grid positions, with QPainter::drawText for the rest. The const
 * paint methods still update those buffers and the blink marker, so calls on one renderer share
 * state.
 */
#include "features/terminal/terminal_renderer.h"

#include "emulator/ghostty_bindings.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {

// Mixes by the overlay's alpha and returns an opaque colour: at alpha 0.25, a channel of 200 under
// 100 gives 200 * 0.75 + 100 * 0.25 = 175. The base's own alpha is ignored.
QColor blend(const QColor &base, const QColor &over)
{
    const qreal a = over.alphaF();
    return QColor::fromRgbF(base.redF() * (1 - a) + over.redF() * a, base.greenF() * (1 - a) + over.greenF() * a,
                            base.blueF() * (1 - a) + over.blueF() * a);
}

} // namespace

void TerminalRenderer::setAppearance(const TerminalAppearance &appearance)
{
    _appearance = appearance;
    for (int i = 0; i < 16; ++i)
        _palette[size_t(i)] = appearance.palette[size_t(i)];
    // Entries 16 to 231 form a 6x6x6 cube, red changing slowest and blue fastest. Index 208 has i
    // = 192, so 192 / 36 = 5, 192 / 6 % 6 = 2 and 192 % 6 = 0 pick the levels 255, 135 and 0.
    static const int levels[6] = {0, 95, 135, 175, 215, 255};
    for (int i = 0; i < 216; ++i)
        _palette[size_t(16 + i)] = QColor(levels[(i / 36) % 6], levels[(i / 6) % 6], levels[i % 6]);
    // Entries 232 to 255 are greys from 8 to 238 in steps of 10.
    for (int i = 0; i < 24; ++i)
        _palette[size_t(232 + i)] = QColor(8 + 10 * i, 8 + 10 * i, 8 + 10 * i);

    QFont base(appearance.fontFamily);
    // Logical pixels, so metrics and painting agree on every paint device.
    base.setPixelSize(std::max(1, qRound(appearance.fontSize)));
    base.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    base.setFixedPitch(true);
    // Pair kerning would shift letters off their columns when a run is drawn with drawText.
    base.setKerning(false);
    base.setWeight(QFont::Normal);
    // Bit 0 of the index is bold and bit 1 italic; fontIndex() must build its result the same way.
    for (int i = 0; i < 4; ++i) {
        _fonts[i] = base;
        _fonts[i].setBold(i & 1);
        _fonts[i].setItalic(i & 2);
    }
    for (int i = 0; i < 4; ++i) {
        _rawFonts[i] = QRawFont::fromFont(_fonts[i]);
        // Covers 0x21 to 0x7E, the characters paintRows puts in runs. Index 0 marks a character
        // without a single glyph of its own and sends its run to drawText.
        for (char32_t c = 0x21; c < 0x7F; ++c) {
            const QList<quint32> glyph = _rawFonts[i].isValid() ? _rawFonts[i].glyphIndexesForString(QString(QChar(c))) : QList<quint32>();
            _asciiGlyphs[size_t(i)][c - 0x21] = glyph.size() == 1 ? glyph.front() : 0;
        }
    }
    // The regular font sets the grid for all four variants. The height is rounded up, so 17.3
    // becomes 18 and row tops fall on whole logical pixels, while the width stays fractional.
    const QFontMetricsF metrics(base);
    // The exact advance keeps runs of text on the cell grid.
    _cell = QSizeF(metrics.horizontalAdvance(QLatin1Char('M')), std::ceil(metrics.height()));
    // The cached positions are multiples of the old cell width; kept, they would space the new
    // font wrongly.
    _gridPositions.clear();
    _ascent = metrics.ascent();
}

GhosttyRenderStateColors TerminalRenderer::nativeColors() const
{
    auto rgb = [](const QColor &c) { return GhosttyColorRgb{uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue())}; };
    GhosttyRenderStateColors colors{};
    colors.size = sizeof(colors);
    colors.background = rgb(_appearance.background);
    colors.foreground = rgb(_appearance.foreground);
    colors.cursor = rgb(_appearance.cursor);
    colors.cursor_has_value = true;
    for (size_t i = 0; i < 256; ++i)
        colors.palette[i] = rgb(_palette[i]);
    return colors;
}

int TerminalRenderer::fontIndex(uint16_t cellFlags) const
{
    return (cellFlags & TARVEX_VT_FLAG_BOLD ? 1 : 0) | (cellFlags & TARVEX_VT_FLAG_ITALIC ? 2 : 0);
}

const QFont &TerminalRenderer::font(uint16_t cellFlags) const { return _fonts[fontIndex(cellFlags)]; }

// Expects only characters from 0x21 to 0x7E, since each is used as a table index unchecked. A
// missing glyph returns false before anything is painted, so the caller can draw the whole run
// another way without doubling part of it.
bool TerminalRenderer::paintAsciiRun(QPainter &painter, int fontIndex, const QString &run, const QPointF &baseline) const
{
    const auto &glyphs = _asciiGlyphs[size_t(fontIndex)];
    _runGlyphs.resize(run.size());
    for (qsizetype i = 0; i < run.size(); ++i) {
        _runGlyphs[i] = glyphs[size_t(run[i].unicode() - 0x21)];
        if (_runGlyphs[i] == 0)
            return false;
    }
    for (qsizetype i = _gridPositions.size(); i < run.size(); ++i)
        _gridPositions.append(QPointF(i * _cell.width(), 0));
    QGlyphRun drawn;
    drawn.setRawFont(_rawFonts[fontIndex]);
    // setRawData does not copy: both buffers must stay unchanged until the run is drawn. The
    // position list only grows between font changes, so it may be longer than the run.
    drawn.setRawData(_runGlyphs.constData(), _gridPositions.constData(), int(run.size()));
    painter.drawGlyphRun(baseline, drawn);
    return true;
}

// The reversed state swaps only the default colours; palette and RGB values stay as they are.
QColor TerminalRenderer::color(uint32_t value, bool foreground) const
{
    switch (value & TARVEX_VT_COLOR_TAG_MASK) {
    case TARVEX_VT_COLOR_PALETTE: return _palette[value & 0xFF];
    case TARVEX_VT_COLOR_RGB: return QColor((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
    default: return foreground != _reversed ? _appearance.foreground : _appearance.background;
    }
}

// Underline (in its style and colour), strikethrough and overline of one cell.
void TerminalRenderer::paintLines(QPainter &painter, GhosttyRenderState state, const TarvexVtCell &c, qreal x0,
                                  qreal x1, qreal top, const QColor &fg) const
{
    const qreal ch = _cell.height(), thick = std::max<qreal>(1, ch / 16);
    painter.setPen(QPen(fg, thick));
    if (c.flags & TARVEX_VT_FLAG_STRIKE)
        painter.drawLine(QPointF(x0, top + ch / 2), QPointF(x1, top + ch / 2));
    if (c.flags & TARVEX_VT_FLAG_OVERLINE)
        painter.drawLine(QPointF(x0, top + thick / 2), QPointF(x1, top + thick / 2));
    const int style = (c.flags & TARVEX_VT_FLAG_UNDERLINE_MASK) >> TARVEX_VT_FLAG_UNDERLINE_SHIFT;
    if (!style)
        return;
    QColor lineColor = fg;
    uint32_t slotColor = 0;
    // Without an underline colour of its own, the cell's line keeps the text colour.
    if (GhosttyBindings::tarvex_vt_render_underline_color(state, c.extra & TARVEX_VT_EXTRA_UNDERLINE_MASK, &slotColor)) {
        lineColor = color(slotColor, true);
        lineColor.setAlpha(fg.alpha()); // conceal and faint apply to the line too
    }
    QPen pen(lineColor, thick);
    // Two thicknesses below the baseline, but held inside the cell. With a height of 20 and an
    // ascent of 15, thick is 1.25 and y is top + 17.5, below the limit of top + 18.75.
    const qreal y = std::min(top + _ascent + 2 * thick, top + ch - thick);
    switch (style) {
    case GHOSTTY_SGR_UNDERLINE_DOUBLE:
        painter.setPen(pen);
        painter.drawLine(QPointF(x0, y - thick), QPointF(x1, y - thick));
        painter.drawLine(QPointF(x0, y + thick), QPointF(x1, y + thick));
        break;
    case GHOSTTY_SGR_UNDERLINE_CURLY: {
        // One wave per cell width.
        QPainterPath wave(QPointF(x0, y));
        // Each cell holds two half waves, one up and one down, so neighbouring cells join
        // smoothly. The 0.01 in the loop keeps rounding from adding a further half wave at the
        // right edge.
        const qreal step = _cell.width() / 2, amp = thick * 1.5;
        int i = 0;
        for (qreal x = x0; x < x1 - 0.01; x += step, ++i)
            wave.quadTo(QPointF(x + step / 2, y + (i % 2 ? amp : -amp)), QPointF(x + step, y));
        painter.setPen(pen);
        painter.drawPath(wave);
        break;
    }
    case GHOSTTY_SGR_UNDERLINE_DOTTED:
        pen.setStyle(Qt::DotLine);
        painter.setPen(pen);
        painter.drawLine(QPointF(x0, y), QPointF(x1, y));
        break;
    case GHOSTTY_SGR_UNDERLINE_DASHED:
        pen.setStyle(Qt::DashLine);
        painter.setPen(pen);
        painter.drawLine(QPointF(x0, y), QPointF(x1, y));
        break;
    default:
        painter.setPen(pen);
        painter.drawLine(QPointF(x0, y), QPointF(x1, y));
        break;
    }
}

void TerminalRenderer::paintRows(QPainter &painter, GhosttyRenderState state, int first, int last,
                                 const SelectedFn &selected, int fromCol, int toCol) const
{
    const qreal cw = _cell.width(), ch = _cell.height();
    QString run;
    for (int y = first; y <= last; ++y) {
        uint16_t cols = 0;
        const TarvexVtCell *cells = GhosttyBindings::tarvex_vt_render_row(state, uint16_t(y), &cols);
        if (!cells)
            continue;
        // Both column bounds are inclusive and clamped to the row: 2 to 4 gives from = 2 and end =
        // 5.
        const int from = std::max(0, fromCol);
        const int end = std::min(int(cols), toCol + 1);
        if (from >= end)
            continue;
        const qreal top = y * ch;
        painter.fillRect(QRectF(from * cw, top, (end - from) * cw, ch), screenBackground());

        // Backgrounds first, merged into spans of one colour.
        int spanStart = from;
        QColor spanColor;
        // An invalid colour means the row's fill shows through and no span is painted. With red in
        // columns 0 to 2 and nothing in 3 and 4, the change at column 3 paints 0 to 2, and the
        // flush at 5 paints nothing.
        auto flushSpan = [&](int end) {
            if (spanColor.isValid() && end > spanStart)
                painter.fillRect(QRectF(spanStart * cw, top, (end - spanStart) * cw, ch), spanColor);
        };
        for (int x = from; x < end; ++x) {
            const TarvexVtCell &c = cells[x];
            QColor bg;
            if (c.flags & TARVEX_VT_FLAG_INVERSE)
                bg = color(c.fg, true);
            else if (c.bg)
                bg = color(c.bg, false);
            // A selected cell without its own background is tinted over the default one, which
            // makes its colour valid and so gets it painted.
            if (selected && selected(y, x))
                bg = blend(bg.isValid() ? bg : _appearance.background, _appearance.selection);
            if (bg != spanColor) {
                flushSpan(x);
                spanStart = x;
                spanColor = bg;
            }
        }
        flushSpan(end);

        // Text: runs of plain narrow characters of one style, other glyphs one by one.
        int runStart = -1;
        uint32_t runKey = 0;
        QColor runColor;
        auto flushRun = [&](int) {
            if (runStart >= 0 && !run.isEmpty()) {
                const QPointF baseline(runStart * cw, top + _ascent);
                painter.setPen(runColor);
                // The fast path declines when the font variant lacks a glyph; drawText can then
                // take it from a fallback font.
                if (!paintAsciiRun(painter, fontIndex(uint16_t(runKey)), run, baseline)) {
                    painter.setFont(font(uint16_t(runKey)));
                    painter.drawText(baseline, run);
                }
            }
            run.clear();
            runStart = -1;
        };
        for (int x = from; x < end; ++x) {
            const TarvexVtCell &c = cells[x];
            const uint16_t wide = (c.flags & TARVEX_VT_FLAG_WIDE_MASK) >> TARVEX_VT_FLAG_WIDE_SHIFT;
            // The second half of a wide character has no text; the glyph and its lines are drawn
            // from the first half across both columns.
            if (wide == GHOSTTY_CELL_WIDE_SPACER_TAIL)
                continue;
            QColor fg = (c.flags & TARVEX_VT_FLAG_INVERSE) ? color(c.bg, false) : color(c.fg, true);
            // Recorded in the hidden phase too, so blinking text is noticed even while it is not
            // visible.
            if (c.flags & TARVEX_VT_FLAG_BLINK)
                _drewBlink = true;
            if ((c.flags & TARVEX_VT_FLAG_INVISIBLE) || ((c.flags & TARVEX_VT_FLAG_BLINK) && !_blinkVisible))
                fg = Qt::transparent;
            else if (c.flags & TARVEX_VT_FLAG_FAINT)
                fg.setAlphaF(0.72f);
            // Drawn before blanks are skipped, so underlined spaces still get their line.
            if (c.flags & (TARVEX_VT_FLAG_UNDERLINE_MASK | TARVEX_VT_FLAG_STRIKE | TARVEX_VT_FLAG_OVERLINE))
                paintLines(painter, state, c, x * cw, (x + (wide == GHOSTTY_CELL_WIDE_WIDE ? 2 : 1)) * cw, top, fg);
            if (c.codepoint <= 0x20) {
                flushRun(x);
                continue;
            }
            // Only bold and italic choose the font. Underlines and the like are painted per cell
            // and need not break a run.
            const uint32_t key = c.flags & (TARVEX_VT_FLAG_BOLD | TARVEX_VT_FLAG_ITALIC);
            const bool plain = c.codepoint < 0x7F && wide == GHOSTTY_CELL_WIDE_NARROW && !(c.flags & TARVEX_VT_FLAG_GRAPHEME);
            if (!plain) {
                flushRun(x);
                uint32_t points[16];
                // The count is capped at the buffer's size, so a larger returned value cannot make
                // the conversion read past it.
                const size_t n = std::min<size_t>(
                    GhosttyBindings::tarvex_vt_render_cell_text(state, uint16_t(y), uint16_t(x), points, 16), 16);
                QString text = QString::fromUcs4(reinterpret_cast<const char32_t *>(points), qsizetype(n));
                // Decomposed, a letter's second mark can land a cell to the right (o, circumflex,
                // acute in DejaVu Sans Mono); composed it is the font's own glyph where there is one.
                if (n > 1)
                    text = text.normalized(QString::NormalizationForm_C);
                painter.setFont(font(uint16_t(key)));
                painter.setPen(fg);
                painter.drawText(QPointF(x * cw, top + _ascent), text);
                continue;
            }
            // Character i of a run is drawn at column runStart + i, so a run must have no gaps.
            // "ls -l" from column 0 becomes "ls" at 0 and "-l" at 3.
            if (runStart < 0 || key != runKey || fg != runColor || runStart + run.size() != x) {
                flushRun(x);
                runStart = x;
                runKey = key;
                runColor = fg;
            }
            run.append(QChar(char16_t(c.codepoint)));
        }
        // The last run has no following cell to end it.
        flushRun(end);
    }
}

#pragma once

// Draws render-state rows of the terminal core with the configured font and palette.
#include "features/terminal/terminal_setup.h"

#include <QFont>
#include <QList>
#include <QPointF>
#include <QRawFont>
#include <QSizeF>
#include <array>
#include <functional>
#include <utility>
#include <tarvex_vt.h>

class QPainter;

class TerminalRenderer {
public:
    using SelectedFn = std::function<bool(int row, int col)>;

    void setAppearance(const TerminalAppearance &appearance);
    const TerminalAppearance &appearance() const { return _appearance; }
    QSizeF cellSize() const { return _cell; }
    // The colours the core reports to render states (default fg/bg, cursor, 256 entries).
    GhosttyRenderStateColors nativeColors() const;

    // Paints rows [first, last] of the render state with the grid's origin at (0, 0), of each
    // row the columns [fromCol, toCol] only (a row's whole width by default).
    void paintRows(QPainter &painter, GhosttyRenderState state, int first, int last, const SelectedFn &selected,
                   int fromCol = 0, int toCol = 0xFFFF) const;
    QColor color(uint32_t value, bool foreground) const;
    const QFont &font(uint16_t cellFlags) const;

    // Reverse video (DECSCNM) swaps the default colours of the whole screen.
    void setScreenReversed(bool reversed) { _reversed = reversed; }
    bool screenReversed() const { return _reversed; }
    QColor screenBackground() const { return _reversed ? _appearance.foreground : _appearance.background; }
    // Blinking text shows in one phase and hides in the other.
    void setTextBlinkVisible(bool visible) { _blinkVisible = visible; }
    // Whether blinking text was drawn since the last call.
    bool takeBlinkingTextDrawn() const { return std::exchange(_drewBlink, false); }

private:
    TerminalAppearance _appearance;
    std::array<QColor, 256> _palette;
    QFont _fonts[4]; // regular, bold, italic, bold italic
    // Printable ASCII of each font as glyph indexes (0: the font has none), so plain text is
    // drawn on the grid without shaping it again each paint.
    QRawFont _rawFonts[4];
    std::array<std::array<quint32, 0x7F - 0x21>, 4> _asciiGlyphs{};
    mutable QList<QPointF> _gridPositions; // (i × cell width, 0)
    mutable QList<quint32> _runGlyphs;
    QSizeF _cell{8, 16};
    qreal _ascent = 12;
    bool _reversed = false;
    bool _blinkVisible = true;
    mutable bool _drewBlink = false;

    int fontIndex(uint16_t cellFlags) const;
    // Draws a run of printable ASCII cell by cell on the grid; false when a glyph is missing.
    bool paintAsciiRun(QPainter &painter, int fontIndex, const QString &run, const QPointF &baseline) const;
    void paintLines(QPainter &painter, GhosttyRenderState state, const TarvexVtCell &c, qreal x0, qreal x1,
                    qreal top, const QColor &fg) const;
};

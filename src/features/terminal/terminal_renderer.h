#pragma once

// Draws render-state rows of the terminal core with the configured font and palette.
#include "features/terminal/terminal_setup.h"

#include <QFont>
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

    // Paints rows [first, last] of the render state with the grid's origin at (0, 0).
    void paintRows(QPainter &painter, GhosttyRenderState state, int first, int last, const SelectedFn &selected) const;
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
    QSizeF _cell{8, 16};
    qreal _ascent = 12;
    bool _reversed = false;
    bool _blinkVisible = true;
    mutable bool _drewBlink = false;

    void paintLines(QPainter &painter, GhosttyRenderState state, const TarvexVtCell &c, qreal x0, qreal x1,
                    qreal top, const QColor &fg) const;
};

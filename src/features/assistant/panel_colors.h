#pragma once

#include <QColor>
#include <QPalette>

// One light and one dark palette for every part of the assistant's panel.
struct PanelColors {
    bool dark = false;

    static PanelColors of(const QPalette &palette) { return {palette.color(QPalette::Window).lightness() < 128}; }

    QColor accent() const { return QColor(0x63, 0x66, 0xF1); }
    QColor danger() const { return QColor(0xEF, 0x44, 0x44); }
    QColor surface() const { return dark ? QColor(0x1F, 0x23, 0x2B) : QColor(0xFF, 0xFF, 0xFF); }
    QColor background() const { return dark ? QColor(0x16, 0x19, 0x20) : QColor(0xF6, 0xF7, 0xFB); }
    QColor border() const { return dark ? QColor(0x33, 0x38, 0x44) : QColor(0xE2, 0xE5, 0xEE); }
    QColor text() const { return dark ? QColor(0xE6, 0xE8, 0xEF) : QColor(0x1F, 0x24, 0x33); }
    QColor muted() const { return dark ? QColor(0x9A, 0xA1, 0xB2) : QColor(0x6B, 0x72, 0x80); }
    QColor codeBackground() const { return dark ? QColor(0x11, 0x13, 0x18) : QColor(0xF1, 0xF3, 0xF8); }
    // The accent at 18 % over the surface: the user's bubbles.
    QColor userBubble() const
    {
        QColor mixed = accent();
        mixed.setAlphaF(0.18);
        return mixed;
    }
};

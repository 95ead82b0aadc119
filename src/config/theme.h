#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

enum class ThemeMode { Light, Dark };

// The accent and alarm colours both looks share.
namespace brand {
inline const QColor kAccent{QStringLiteral("#6366F1")};
inline const QColor kRed{QStringLiteral("#EF4444")};
} // namespace brand

// The colours of one look, by role.
struct ColorScheme {
    QColor pageBackground;
    QColor primary;
    QColor onPrimary;
    QColor secondary;
    QColor onSecondary;
    QColor error;
    QColor onError;
    QColor surface;
    QColor onSurface;
    QColor background;
    QColor onBackground;
    QColor divider;
};

// One look of the app: colour tables, the text font, a palette and a style sheet
// for inputs, buttons and cards. The UI applies it to the application.
// Style sheet hooks: a QPushButton with the property "buttonStyle" set to "text" or
// "outlined" gets that button style (plain buttons are raised); a QFrame with the
// property "card" set to true is a card; a QLabel with "fieldLabel" true is an
// input's label.
struct ThemeDescription {
    ThemeMode brightness = ThemeMode::Dark;
    ColorScheme colors;
    QColor bodyText;
    QColor inputFill;
    QColor inputLabel;
    QColor inputHint;
    QColor inputBorder;
    QColor inputFocusBorder;
    QColor card;
    QColor cardBorder;
    QFont font;
    QPalette palette;
    QString styleSheet;
};

ThemeDescription buildLightTheme();
ThemeDescription buildDarkTheme();

/*
 * Builds the dark and light looks from fixed colour tables. Each builder fills in its own colours
 * and passes the description to finish(), which adds the shared focus colour and font and then
 * derives the palette and the style sheet from the fields set so far. The palette and the sheet
 * read the same fields, so a colour belongs in the builders, and a field left unset would show up
 * as a wrong colour in what is derived.
 */
#include "config/theme.h"

namespace {

// Inter when installed; the next families keep the text readable without it.
QFont themeFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("Inter"), QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")});
    // Pixels, like the px sizes in the style sheet, so the two keep their proportion at any DPI.
    // pointSize() of such a font returns -1.
    font.setPixelSize(14);
    return font;
}

QPalette paletteOf(const ThemeDescription &theme)
{
    const ColorScheme &c = theme.colors;
    QPalette palette;
    palette.setColor(QPalette::Window, c.pageBackground);
    // Window and input text take bodyText, while buttons and tooltips take onSurface; in the dark
    // look that is #E4E4FC against pure white. The style sheet sets its own text colours for
    // QPushButton and QToolTip.
    palette.setColor(QPalette::WindowText, theme.bodyText);
    palette.setColor(QPalette::Base, theme.inputFill);
    palette.setColor(QPalette::AlternateBase, c.surface);
    palette.setColor(QPalette::Text, theme.bodyText);
    palette.setColor(QPalette::PlaceholderText, theme.inputHint);
    palette.setColor(QPalette::Button, c.surface);
    palette.setColor(QPalette::ButtonText, c.onSurface);
    palette.setColor(QPalette::BrightText, c.error);
    palette.setColor(QPalette::Highlight, c.primary);
    palette.setColor(QPalette::HighlightedText, c.onPrimary);
    palette.setColor(QPalette::Link, c.primary);
    palette.setColor(QPalette::ToolTipBase, c.surface);
    palette.setColor(QPalette::ToolTipText, c.onSurface);
    palette.setColor(QPalette::Mid, c.divider);
    palette.setColor(QPalette::Dark, c.divider);
    // Must come after the calls above: setColor without a group writes the active, inactive and
    // disabled groups alike, and would overwrite these greyed texts.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, theme.inputHint);
    return palette;
}

QString styleSheetOf(const ThemeDescription &theme)
{
    // HexRgb writes "#rrggbb" and drops alpha, so a translucent theme colour would come out
    // opaque.
    const auto hex = [](const QColor &color) { return color.name(QColor::HexRgb); };
    // The placeholders follow the order of the arguments: %1 input fill, %2 body text, %3 input
    // border, %4 focus border, %5 label, %6 hint, %7 card, %8 card border. Outlined buttons trade
    // padding for border on focus to keep their size: 1+5 and 1+13 px become 2+4 and 2+12, still 6
    // and 14 a side. The error border and the selected menu item are literals equal to brand::kRed
    // and brand::kAccent (99, 102, 241 is #6366F1), so they do not follow a change there.
    return QStringLiteral(
               "QLineEdit, QPlainTextEdit, QTextEdit, QSpinBox, QComboBox {"
               " background: %1; color: %2; border: 1px solid %3; border-radius: 4px; padding: 4px; }"
               "QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QSpinBox:focus, QComboBox:focus {"
               " border: 1px solid %4; }"
               "QLineEdit[fieldError=\"true\"], QPlainTextEdit[fieldError=\"true\"] { border: 1px solid #EF4444; }"
               "QLabel[fieldLabel=\"true\"] { color: %5; font-size: 13px; }"
               // A transparent border keeps the size when the keyboard focus ring shows.
               "QPushButton { background: %4; color: #FFFFFF; border: 2px solid transparent; border-radius: 4px;"
               " padding: 4px 12px; font-size: 14px; font-weight: 500; }"
               "QPushButton:focus { border-color: %2; outline: none; }"
               "QPushButton:disabled { background: %3; color: %6; }"
               "QPushButton[buttonStyle=\"text\"] { background: transparent; color: %4; font-size: 13px;"
               " font-weight: normal; padding: 2px 6px; }"
               "QPushButton[buttonStyle=\"text\"]:focus { border-color: %4; }"
               "QPushButton[buttonStyle=\"outlined\"] { background: transparent; color: %4;"
               " border: 1px solid %3; padding: 5px 13px; }"
               "QPushButton[buttonStyle=\"outlined\"]:focus { border: 2px solid %4; padding: 4px 12px; }"
               "QFrame[card=\"true\"] { background: %7; border: 1px solid %8; border-radius: 8px; }"
               "QDialog { background: %7; }"
               "QMenu { background: %7; border: 1px solid %8; padding: 4px; }"
               "QMenu::item { padding: 6px 22px 6px 14px; border-radius: 4px; }"
               "QMenu::item:selected { background: rgba(99, 102, 241, 40); }"
               "QMenu::item:disabled { color: %6; }"
               "QMenu::icon { padding-left: 8px; }"
               "QMenu::separator { height: 1px; background: %8; margin: 4px 6px; }"
               // Qt's own tooltips and scroll bars keep a light look in a dark window.
               "QToolTip { background: %7; color: %2; border: 1px solid %8; padding: 4px; }"
               "QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }"
               "QScrollBar:horizontal { background: transparent; height: 10px; margin: 0; }"
               "QScrollBar::handle { background: %3; border-radius: 3px; margin: 2px; }"
               "QScrollBar::handle:hover { background: %6; }"
               "QScrollBar::handle:vertical { min-height: 24px; }"
               "QScrollBar::handle:horizontal { min-width: 24px; }"
               "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"
               "QScrollBar::add-page, QScrollBar::sub-page { background: none; }")
        .arg(hex(theme.inputFill), hex(theme.bodyText), hex(theme.inputBorder), hex(theme.inputFocusBorder),
             hex(theme.inputLabel), hex(theme.inputHint), hex(theme.card), hex(theme.cardBorder));
}

ThemeDescription finish(ThemeDescription theme)
{
    // Has to be set before styleSheetOf(), which uses it as %4 for button backgrounds and focus
    // rings; an unset QColor would be written as black.
    theme.inputFocusBorder = brand::kAccent;
    theme.font = themeFont();
    theme.palette = paletteOf(theme);
    theme.styleSheet = styleSheetOf(theme);
    return theme;
}

} // namespace

ThemeDescription buildDarkTheme()
{
    ThemeDescription theme;
    theme.brightness = ThemeMode::Dark;
    // Designated initializers must keep the order in which ColorScheme declares its fields.
    // paletteOf() paints the window with pageBackground, not background, and gives selected text
    // onPrimary, black here but white in the light look.
    theme.colors = {
        .pageBackground = QColor(QStringLiteral("#0F1021")),
        .primary = brand::kAccent,
        .onPrimary = Qt::black,
        .secondary = brand::kAccent,
        .onSecondary = Qt::black,
        .error = brand::kRed,
        .onError = Qt::black,
        .surface = QColor(QStringLiteral("#1A1B2E")),
        .onSurface = Qt::white,
        .background = QColor(QStringLiteral("#121212")),
        .onBackground = Qt::white,
        .divider = QColor(QStringLiteral("#2E2F4A")),
    };
    theme.bodyText = QColor(QStringLiteral("#E4E4FC"));
    theme.inputFill = QColor(QStringLiteral("#242540"));
    theme.inputLabel = QColor(QStringLiteral("#9394B0"));
    // Also colours disabled text and the scroll bar handle under the mouse, besides the
    // placeholder.
    theme.inputHint = QColor(QStringLiteral("#545478"));
    theme.inputBorder = QColor(QStringLiteral("#2E2F4A"));
    // Card and border repeat surface and divider as separate literals, so changing one pair leaves
    // the other as it was.
    theme.card = QColor(QStringLiteral("#1A1B2E"));
    theme.cardBorder = QColor(QStringLiteral("#2E2F4A"));
    return finish(theme);
}

ThemeDescription buildLightTheme()
{
    ThemeDescription theme;
    theme.brightness = ThemeMode::Light;
    // Surfaces are darker than the page here (#F4F4F8 on white), whereas in the dark look they are
    // lighter than it.
    theme.colors = {
        .pageBackground = Qt::white,
        .primary = brand::kAccent,
        .onPrimary = Qt::white,
        .secondary = brand::kAccent,
        .onSecondary = Qt::black,
        .error = brand::kRed,
        .onError = Qt::white,
        .surface = QColor(QStringLiteral("#F4F4F8")),
        .onSurface = Qt::black,
        .background = Qt::white,
        .onBackground = Qt::black,
        .divider = QColor(QStringLiteral("#D0D0DC")),
    };
    theme.bodyText = QColor(QStringLiteral("#1A1A2E"));
    theme.inputFill = QColor(QStringLiteral("#E8E8F0"));
    theme.inputLabel = QColor(QStringLiteral("#4A4A6A"));
    theme.inputHint = QColor(QStringLiteral("#8888A0"));
    theme.inputBorder = QColor(QStringLiteral("#D0D0DC"));
    theme.card = QColor(QStringLiteral("#F4F4F8"));
    theme.cardBorder = QColor(QStringLiteral("#D0D0DC"));
    return finish(theme);
}

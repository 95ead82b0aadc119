/*
 * Turns the user's settings, stored as text, into the typed values a terminal view works with.
 * Each reader supplies a default for text that is absent or that it cannot use, so both
 * fromSettings functions give a full result even from an empty map. Behaviour goes into the
 * configuration; colours, font and padding go into the appearance, which also depends on the dark
 * flag and the kind of view. The cursor shape goes into both.
 */
#include "features/terminal/terminal_setup.h"

namespace {

const QString kDefaultFamily = QStringLiteral("DejaVu Sans Mono");

constexpr std::array<QRgb, 16> kDarkPalette{0xFF10111F, 0xFFFF5F6D, 0xFF4ADE80, 0xFFFACC15, 0xFF7C83FF, 0xFFD946EF,
                                            0xFF22D3EE, 0xFFE8EAFF, 0xFF5D6385, 0xFFFF8795, 0xFF86EFAC, 0xFFFFE066,
                                            0xFFA5B4FC, 0xFFF0ABFC, 0xFF67E8F9, 0xFFFFFFFF};
constexpr std::array<QRgb, 16> kLightPalette{0xFF171827, 0xFFDC2626, 0xFF16A34A, 0xFFD97706, 0xFF4F46E5, 0xFF9333EA,
                                             0xFF0891B2, 0xFFF7F7FB, 0xFF6B7280, 0xFFEF4444, 0xFF22C55E, 0xFFF59E0B,
                                             0xFF6366F1, 0xFFA855F7, 0xFF06B6D4, 0xFF171827};

} // namespace

int terminalScrollbackSetting(const TerminalSettings &settings)
{
    bool ok = false;
    const int value = settings.value(QStringLiteral("scrollback")).trimmed().toInt(&ok);
    return ok ? value : 5000;
}

TerminalCursorShape terminalCursorShapeSetting(const TerminalSettings &settings)
{
    const QString style = settings.value(QStringLiteral("cursorStyle"));
    if (style == QLatin1String("underline"))
        return TerminalCursorShape::Underline;
    if (style == QLatin1String("bar"))
        return TerminalCursorShape::Bar;
    return TerminalCursorShape::Block;
}

QString effectiveTerminalFontFamily(const QString &value)
{
    // The first non-empty entry decides: " , Fira Code" gives Fira Code, while "Menlo, Fira Code"
    // gives DejaVu Sans Mono, since the loop returns before it reaches the second entry.
    for (const QString &entry : value.split(QLatin1Char(','))) {
        const QString family = entry.trimmed();
        if (family.isEmpty())
            continue;
        const QString lower = family.toLower();
        if (lower == QLatin1String("menlo") || lower == QLatin1String("consolas") || lower == QLatin1String("monospace"))
            return kDefaultFamily;
        return family;
    }
    return kDefaultFamily;
}

TerminalConfiguration TerminalConfiguration::fromSettings(const TerminalSettings &settings)
{
    TerminalConfiguration config;
    config.scrollback = terminalScrollbackSetting(settings);
    config.cursorShape = terminalCursorShapeSetting(settings);
    // Any value but "false" counts as on, including a setting that was never stored.
    config.cursorBlinkFollowsTerminal = settings.value(QStringLiteral("cursorBlink")) != QLatin1String("false");
    return config;
}

bool isDarkPalette(const QPalette &palette)
{
    // Lightness runs from 0 to 255, so 127 is still dark and 128 is light.
    return palette.color(QPalette::Window).lightness() < 128;
}

TerminalAppearance TerminalAppearance::fromSettings(const TerminalSettings &settings, bool dark, TerminalViewKind kind)
{
    TerminalAppearance a;
    a.background = QColor::fromRgba(dark ? 0xFF10111F : 0xFFF7F7FB);
    a.foreground = QColor::fromRgba(dark ? 0xFFE8EAFF : 0xFF171827);
    a.cursor = QColor::fromRgba(0xFF6366F1);
    const auto &palette = dark ? kDarkPalette : kLightPalette;
    for (size_t i = 0; i < palette.size(); ++i)
        a.palette[i] = QColor::fromRgba(palette[i]);
    // The space around the text differs between the two views on purpose: an SSH tab keeps
    // its text close to its frame, a local shell sits 8 px in.
    if (kind == TerminalViewKind::Ssh) {
        a.selection = QColor::fromRgba(0x446366F1);
        a.padding = 4;
    } else {
        // The same base colour as for SSH, with the opacity given as a fraction: 0.28 here against
        // 0x44 of 0xFF there, about 0.27.
        a.selection = QColor::fromRgba(0xFF6366F1);
        a.selection.setAlphaF(0.28f);
        a.padding = 8;
    }
    bool ok = false;
    const double size = settings.value(QStringLiteral("fontSize")).trimmed().toDouble(&ok);
    // Zero, negative and unreadable sizes become 14; a fraction such as 13.5 is kept, as the size
    // is not limited to whole numbers here.
    a.fontSize = ok && size > 0 ? size : 14;
    a.fontFamily = effectiveTerminalFontFamily(settings.value(QStringLiteral("fontFamily"), kDefaultFamily));
    a.cursorShape = terminalCursorShapeSetting(settings);
    return a;
}

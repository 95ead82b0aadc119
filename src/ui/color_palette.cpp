/*
 * Reads colour texts and holds the offered palette. The strict reader throws, while the forgiving
 * ones catch that and return a fallback, by default the first palette colour.
 */
#include "ui/color_palette.h"

#include "core/errors.h"
#include "core/failure_kind.h"

#include <cctype>

QColor hexToColor(const QString &text)
{
    QString digits = text;
    digits.remove(QLatin1Char('#'));
    if (digits.size() == 6)
        digits.prepend(QLatin1String("FF"));
    bool ok = !digits.isEmpty() && digits.size() <= 16;
    // The ASCII test must come first: isxdigit is undefined for values beyond an unsigned char.
    for (const QChar c : digits)
        ok = ok && c.unicode() < 128 && std::isxdigit(c.unicode());
    const quint64 value = ok ? digits.toULongLong(&ok, 16) : 0;
    if (!ok)
        throw FormatError(FailureKind::Unexpected, QStringLiteral("Invalid colour: ") + text);
    // Only the last eight digits count. "#6366f1" arrives here as FF6366F1, opaque.
    return QColor::fromRgba(static_cast<QRgb>(value & 0xFFFFFFFFu));
}

QColor hexToColorOr(const QString &text, const QColor &fallback)
{
    try {
        return hexToColor(text);
    } catch (const FormatError &) {
        return fallback;
    }
}

QColor hexToColorOr(const QString &text)
{
    // Parsed once, on the first call.
    static const QColor paletteDefault = hexToColor(colorPalette().front());
    return hexToColorOr(text, paletteDefault);
}

const QStringList &colorPalette()
{
    static const QStringList palette = {
        QStringLiteral("#6366f1"), QStringLiteral("#ef4444"), QStringLiteral("#f59e0b"), QStringLiteral("#22c55e"),
        QStringLiteral("#3b82f6"), QStringLiteral("#a855f7"), QStringLiteral("#ec4899"), QStringLiteral("#14b8a6"),
    };
    return palette;
}

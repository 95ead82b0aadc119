#include "utils/helpers.h"

#include "core/errors.h"
#include "models/machine.h"

#include <cctype>

QColor hexToColor(const QString &text)
{
    QString digits = text;
    digits.remove(QLatin1Char('#'));
    if (digits.size() == 6)
        digits.prepend(QLatin1String("FF"));
    bool ok = !digits.isEmpty() && digits.size() <= 16;
    for (const QChar c : digits)
        ok = ok && c.unicode() < 128 && std::isxdigit(c.unicode());
    const quint64 value = ok ? digits.toULongLong(&ok, 16) : 0;
    if (!ok)
        throw FormatError(QStringLiteral("Invalid colour: ") + text);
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

bool hasText(const std::optional<QString> &text)
{
    return text && !text->isEmpty();
}

bool isMobileMachine(const Machine &machine)
{
    const QString os = machine.os.value_or(QString()).toLower();
    for (const auto word : {"ios", "android", "iphone", "ipad"}) {
        if (os.contains(QLatin1String(word)))
            return true;
    }
    const QString name = machine.name.toLower();
    return name.contains(QLatin1String("iphone")) || name.contains(QLatin1String("ipad"))
        || name.contains(QLatin1String("android"));
}

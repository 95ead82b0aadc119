/*
 * Turns sizes, times and remote names into text for display. Numbers and dates go through the
 * locale helpers and duration wording through the translations, so results change with the
 * language and are not meant to be parsed.
 */
#include "features/sftp/sftp_format.h"

#include "l10n/locale_format.h"
#include "l10n/localization_scope.h"

// Each unit starts at a power of 1024: 1023 stays in bytes, 1536 is 1.5 KB. GB is the largest, so
// 2048 GB is not raised further.
QString formatSftpSize(qint64 bytes)
{
    constexpr double kKilo = 1024.0;
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < 1024 * 1024)
        return localeDecimal(double(bytes) / kKilo, 1) + QStringLiteral(" KB");
    if (bytes < qint64(1024) * 1024 * 1024)
        return localeDecimal(double(bytes) / (kKilo * kKilo), 1) + QStringLiteral(" MB");
    return localeDecimal(double(bytes) / (kKilo * kKilo * kKilo), 1) + QStringLiteral(" GB");
}

QString formatSftpDate(const QDateTime &time)
{
    return localeDateTime(time.toLocalTime());
}

// Only the two largest units are passed on: 3725 seconds gives 1 hour and 62 - 60 = 2 minutes,
// dropping the 5 seconds; 125 gives 2 minutes and 5 seconds.
QString formatSftpDuration(qint64 seconds)
{
    const qint64 hours = seconds / 3600;
    const qint64 minutes = seconds / 60;
    const AppLocalizations &t = l10n();
    if (hours > 0)
        return t.sftpDurationHours(hours, minutes - 60 * hours);
    if (minutes == 0)
        return t.sftpDurationSeconds(seconds);
    return t.sftpDurationMinutes(minutes, seconds - 60 * minutes);
}

QString formatSftpTimestamp(const QDateTime &time)
{
    return localeDateTime(time.toLocalTime(), true);
}

// For showing only: a backslash in the name passes unchanged, so the result cannot be turned back
// into the name.
QString sftpVisibleName(const QString &name)
{
    QString shown;
    shown.reserve(name.size());
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const bool reorders = u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E)
            || (u >= 0x2066 && u <= 0x2069);
        const bool control = u < 0x20 || (u >= 0x7F && u <= 0x9F);
        // The short escapes are tested before the general control case, which would also match
        // them; a bell character falls through to \x07.
        if (u == 0x1B)
            shown += QStringLiteral("\\e");
        else if (u == '\n')
            shown += QStringLiteral("\\n");
        else if (u == '\r')
            shown += QStringLiteral("\\r");
        else if (u == '\t')
            shown += QStringLiteral("\\t");
        else if (control)
            shown += QStringLiteral("\\x") + QString::number(u, 16).toUpper().rightJustified(2, QLatin1Char('0'));
        else if (reorders)
            shown += QStringLiteral("\\u") + QString::number(u, 16).toUpper().rightJustified(4, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}

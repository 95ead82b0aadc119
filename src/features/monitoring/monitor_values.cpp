/*
 * Turns the raw texts, JSON and numbers of a monitor into what the views show and the CSV file
 * holds. Times go through parseTimestamp first: the display, file and heartbeat forms build on it
 * and fall back to the text as it came when it does not parse. The CSV takes its times and
 * percentages from the same helpers, but writes numbers in a fixed form. Nothing here keeps state
 * beyond the compiled patterns.
 */
#include "features/monitoring/monitor_values.h"

#include "core/json_read.h"
#include "l10n/locale_format.h"
#include "l10n/localization_scope.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <cmath>

namespace monitor_values {

std::optional<QDateTime> parseTimestamp(const QString &text)
{
    QString value = text.trimmed();
    if (value.isEmpty())
        return std::nullopt;
    static const QRegularExpression zoned(QStringLiteral("(Z|[+-]\\d{2}:?\\d{2})$"), QRegularExpression::CaseInsensitiveOption);
    // A text without a zone is rewritten to ISO form in UTC: "2024-05-01 10:00:00" becomes
    // "2024-05-01T10:00:00Z". Without the added "Z", Qt would read it as local time.
    if (!zoned.match(value).hasMatch()) {
        const qsizetype space = value.indexOf(QLatin1Char(' '));
        if (space >= 0)
            value[space] = QLatin1Char('T');
        value += QLatin1Char('Z');
    }
    // Qt reads "+0200" only with a colon.
    static const QRegularExpression bareOffset(QStringLiteral("([+-]\\d{2})(\\d{2})$"));
    // Only four digits in a row after the sign match, so "+0200" becomes "+02:00" while "+02:00"
    // and "Z" stay as they are.
    value.replace(bareOffset, QStringLiteral("\\1:\\2"));
    if (value.endsWith(QLatin1Char('z')))
        value[value.size() - 1] = QLatin1Char('Z');
    const QDateTime time = QDateTime::fromString(value, Qt::ISODateWithMs);
    return time.isValid() ? std::optional<QDateTime>(time) : std::nullopt;
}

QString formatDateTime(const QDateTime &time)
{
    return localeDateTime(time, true);
}

QString formatTimestamp(const QString &text)
{
    const auto time = parseTimestamp(text);
    return time ? formatDateTime(time->toLocalTime()) : text;
}

QString fileTimestamp(const QString &text)
{
    const auto time = parseTimestamp(text);
    return time ? time->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : text;
}

std::optional<double> metricPercent(const QJsonObject &metrics, const QString &key)
{
    QJsonValue entry = metrics.value(key);
    // An empty list stays an array and so fails the object test below, which gives none.
    if (entry.isArray() && !entry.toArray().isEmpty())
        entry = entry.toArray().first();
    if (!entry.isObject())
        return std::nullopt;
    return json::optDouble(entry.toObject(), QStringLiteral("usage_percent"));
}

QString percentLabel(std::optional<double> value)
{
    if (!value)
        return QStringLiteral("-");
    // Limited before rounding, so 104.3 gives "100%" and -2 gives "0%".
    return QString::number(std::lround(std::clamp(*value, 0.0, 100.0))) + QLatin1Char('%');
}

QString rowPercentLabel(std::optional<double> value)
{
    return value ? QString::number(std::llround(*value)) + QLatin1Char('%') : QStringLiteral("-");
}

QString heartbeatLabel(const std::optional<QString> &lastHeartbeatAt, const QDateTime &now)
{
    const AppLocalizations &t = l10n();
    if (!lastHeartbeatAt || lastHeartbeatAt->isEmpty())
        return t.heartbeatNever();
    const auto time = parseTimestamp(*lastHeartbeatAt);
    if (!time)
        return *lastHeartbeatAt;
    // A heartbeat ahead of the local clock gives negative seconds and so reads as just now. The
    // divisions drop the remainder: 7199 seconds are 1 hour, 90000 seconds are 1 day.
    const qint64 seconds = time->secsTo(now);
    if (seconds < 60)
        return t.lastSeenJustNow();
    if (seconds < 3600)
        return t.lastSeenMinutesAgo(seconds / 60);
    if (seconds >= 86400)
        return t.lastSeenDaysAgo(seconds / 86400);
    return t.lastSeenHoursAgo(seconds / 3600);
}

QString rowTitle(const HostMonitor &monitor)
{
    if (monitor.host && !monitor.host->label.isEmpty())
        return monitor.host->label;
    if (monitor.host)
        return monitor.host->hostname;
    return l10n().monitorHostWithId(monitor.hostId);
}

QString statusText(const QString &status)
{
    const AppLocalizations &t = l10n();
    if (status == QLatin1String("online"))
        return t.online();
    if (status == QLatin1String("offline"))
        return t.offline();
    if (status == QLatin1String("stale"))
        return t.stale();
    if (status == QLatin1String("starting"))
        return t.monitorStarting();
    return status;
}

namespace {

QByteArray quotedCsvField(const QString &text)
{
    // Quotes inside the text are doubled, so a"b is written as "a""b" and commas or line breaks
    // stay within the field.
    return '"' + QString(text).replace(QLatin1Char('"'), QStringLiteral("\"\"")).toUtf8() + '"';
}

QByteArray csvNumber(std::optional<double> value)
{
    // A missing value leaves the field empty, so it can't be mistaken for a measured 0.00. The
    // decimal sign is a point in every language, which keeps it apart from the commas between
    // fields.
    return value ? QByteArray::number(*value, 'f', 2) : QByteArray();
}

} // namespace

QByteArray historyCsv(const QList<MonitorHistoryPoint> &history)
{
    QByteArray text = "date_time,status,cpu_percent,ram_percent,disk_percent\r\n";
    // Walks the list backwards, so newest first holds only when the history is passed in oldest
    // first.
    for (auto point = history.crbegin(); point != history.crend(); ++point) {
        text += quotedCsvField(fileTimestamp(point->receivedAt)) + ','
                + quotedCsvField(point->status.value_or(QStringLiteral("online"))) + ','
                + csvNumber(metricPercent(point->metrics, QStringLiteral("cpu"))) + ','
                + csvNumber(metricPercent(point->metrics, QStringLiteral("ram"))) + ','
                + csvNumber(metricPercent(point->metrics, QStringLiteral("disk"))) + "\r\n";
    }
    return text;
}

QString historyCsvFileName(const QString &hostLabel)
{
    static const QRegularExpression other(QStringLiteral("[^A-Za-z0-9_-]+"));
    // A run of other characters becomes one dash: in "Web Server #1" the " #" gives a single "-".
    // A label of such characters alone, like "#", gives "--monitor-history.csv".
    return QString(hostLabel).replace(other, QStringLiteral("-")).toLower() + QStringLiteral("-monitor-history.csv");
}

std::optional<qint64> deletedMonitorId(const QJsonObject &message)
{
    // The second key is read only when the first is absent or null; a first value that is no
    // integer does not fall back.
    const auto either = [&message](const QString &key, const QString &fallbackKey) {
        const QJsonValue value = message.value(key);
        return json::lenientInteger(value.isUndefined() || value.isNull() ? message.value(fallbackKey) : value);
    };
    const std::optional<qint64> id = either(QStringLiteral("monitor_id"), QStringLiteral("monitorId"));
    if (!either(QStringLiteral("host_id"), QStringLiteral("hostId")))
        return std::nullopt;
    return id;
}

} // namespace monitor_values

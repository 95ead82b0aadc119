#pragma once

#include "features/monitoring/host_monitor.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// How the monitoring views read and write monitor values: times, percentages, labels and
// the history's CSV file.
namespace monitor_values {
// A bare time ("2024-05-01 10:00:00", no zone) counts as UTC; none for empty or invalid text.
std::optional<QDateTime> parseTimestamp(const QString &text);
// The time's own fields as the user's language writes them, with seconds: "01.05.2024 09:05:07".
QString formatDateTime(const QDateTime &time);
// The parsed time in local time, formatted so; the text itself when it does not parse.
QString formatTimestamp(const QString &text);
// The parsed time in local time as a file keeps it, the same in every language:
// "2024-05-01 09:05:07"; the text itself when it does not parse.
QString fileTimestamp(const QString &text);
// "usage_percent" of the metric's entry: an object, or the first object of a list.
std::optional<double> metricPercent(const QJsonObject &metrics, const QString &key);
// "-" for none, else limited to 0..100 and rounded: "42%".
QString percentLabel(std::optional<double> value);
// The list row's form: rounded, not limited ("104%").
QString rowPercentLabel(std::optional<double> value);
// The row's "last heartbeat" words: never, just now, 5m ago, 3h ago, 2d ago; unparsable
// text as it is.
QString heartbeatLabel(const std::optional<QString> &lastHeartbeatAt, const QDateTime &now);
// The host summary's label, else its hostname, else "Host <id>".
QString rowTitle(const HostMonitor &monitor);
// The monitor's status in the user's language when it is one the cloud names; as it
// came otherwise.
QString statusText(const QString &status);

// The monitor a "monitor-deleted" message removes ("monitor_id" or "monitorId"); none without
// its host ("host_id" or "hostId") as well.
std::optional<qint64> deletedMonitorId(const QJsonObject &message);

// The history as CSV, newest first, every line ended by CR LF.
QByteArray historyCsv(const QList<MonitorHistoryPoint> &history);
// "web-server-1-monitor-history.csv" for "Web Server #1".
QString historyCsvFileName(const QString &hostLabel);
} // namespace monitor_values

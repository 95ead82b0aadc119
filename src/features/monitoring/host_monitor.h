#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

// The host summary inside a monitor.
struct HostMonitorHost {
    qint64 id = 0;
    QString label;
    QString hostname;
    std::optional<QString> network;

    bool operator==(const HostMonitorHost &) const = default;
};

// The cloud's record of a monitor agent on one host. Read leniently: numbers as
// integers, decimals or text; nothing here fails a read.
struct HostMonitor {
    qint64 id = 0;
    qint64 hostId = 0;
    QString status = QStringLiteral("starting");
    std::optional<QString> lastHeartbeatAt;
    std::optional<QJsonObject> lastMetrics;
    std::optional<qint64> startedByUserId;
    std::optional<HostMonitorHost> host;

    static HostMonitor fromJson(const QJsonObject &json);
    // "usage_percent" of the metric's entry when that entry is an object.
    std::optional<double> metricPercent(const QString &key) const;

    bool operator==(const HostMonitor &) const = default;
};

// One sample of a monitor's history.
struct MonitorHistoryPoint {
    qint64 id = 0;
    std::optional<QString> status;
    QJsonObject metrics;
    QString receivedAt;

    static MonitorHistoryPoint fromJson(const QJsonObject &json);

    bool operator==(const MonitorHistoryPoint &) const = default;
};

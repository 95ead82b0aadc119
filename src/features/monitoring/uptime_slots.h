#pragma once

#include "features/monitoring/host_monitor.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <optional>

// One 30-second slot of the 24-hour uptime timeline; no status means no data.
struct UptimeSlot {
    QDateTime start;
    std::optional<QString> status;
    QJsonObject metrics;

    bool operator==(const UptimeSlot &) const = default;
};

namespace uptime_slots {
constexpr int kSlotSeconds = 30;
constexpr int kSlotCount = 2880;
// Points further apart than this leave the slots between them without data.
constexpr int kGapSeconds = 120;

// The 2880 slots ending with the one that holds the latest of `now`, the newest point and
// the live monitor's heartbeat. Each point colours the slot of the nearest start (the
// newest slot for a time in its second half) up to the slot before its successor when that comes within 120 s; the heartbeat's
// slot takes the live monitor's status and metrics. Slots are in local time.
QList<UptimeSlot> build(const QList<MonitorHistoryPoint> &history, const std::optional<HostMonitor> &live,
                        const QDateTime &now);
} // namespace uptime_slots

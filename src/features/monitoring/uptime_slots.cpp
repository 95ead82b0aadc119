/*
 * Turns a monitor's history points and live heartbeat into a fixed row of time slots, each with a
 * status and metrics or neither. build first settles which slot is the last, then lets slotIndex
 * map times to positions and fill write the ranges. Points are written in time order and the
 * heartbeat after them, so where two claim one slot, the later write stands.
 */
#include "features/monitoring/uptime_slots.h"

#include "features/monitoring/monitor_values.h"

#include <algorithm>

namespace uptime_slots {

namespace {

// Widened to 64 bits before multiplying, as products such as a whole day of milliseconds are built
// from it.
constexpr qint64 kSlotMs = qint64(kSlotSeconds) * 1000;

// Points into the caller's history list, so it must not outlive the build call.
struct TimedPoint {
    QDateTime time;
    const MonitorHistoryPoint *point;
};

// The slot whose start is nearest to the time. No time is later than the window's end, so
// only one in the newest slot's second half rounds past the last slot: it stays in it
// (dropped, the newest point and the heartbeat would colour nothing).
qint64 slotIndex(const QDateTime &firstStart, const QDateTime &time)
{
    const qint64 ms = firstStart.msecsTo(time) + kSlotMs / 2;
    // Rounds down for negative values too, where plain division would round towards zero: -1 ms
    // gives slot -1, not 0, so a time before the window stays outside it.
    const qint64 index = ms >= 0 ? ms / kSlotMs : -((-ms + kSlotMs - 1) / kSlotMs);
    return std::min<qint64>(index, kSlotCount - 1);
}

void fill(QList<UptimeSlot> &timeline, qint64 from, qint64 to, const QString &status, const QJsonObject &metrics)
{
    // A range wholly outside the window is dropped; one that straddles an edge is cut to it. With
    // `to` below `from`, as for two points in one slot, nothing is written and the later point
    // takes the slot.
    if (to < 0 || from >= timeline.size())
        return;
    from = std::clamp<qint64>(from, 0, timeline.size() - 1);
    to = std::clamp<qint64>(to, 0, timeline.size() - 1);
    for (qint64 i = from; i <= to; ++i) {
        timeline[i].status = status;
        timeline[i].metrics = metrics;
    }
}

} // namespace

QList<UptimeSlot> build(const QList<MonitorHistoryPoint> &history, const std::optional<HostMonitor> &live,
                        const QDateTime &now)
{
    QList<TimedPoint> points;
    for (const MonitorHistoryPoint &point : history) {
        if (const auto time = monitor_values::parseTimestamp(point.receivedAt))
            points.append({time->toLocalTime(), &point});
    }
    // Stable, so of points with equal times the last in the history wins their slot.
    std::stable_sort(points.begin(), points.end(), [](const TimedPoint &a, const TimedPoint &b) { return a.time < b.time; });

    std::optional<QDateTime> heartbeat;
    if (live && live->lastHeartbeatAt) {
        if (const auto time = monitor_values::parseTimestamp(*live->lastHeartbeatAt))
            heartbeat = time->toLocalTime();
    }
    // A point or heartbeat ahead of the local clock moves the window's end forward, so it is still
    // shown.
    QDateTime end = now.toLocalTime();
    if (!points.isEmpty() && points.last().time > end)
        end = points.last().time;
    if (heartbeat && *heartbeat > end)
        end = *heartbeat;

    const qint64 endMs = end.toMSecsSinceEpoch();
    // Slot starts lie on whole multiples of 30 s since the epoch, so they don't shift with each
    // call. The second modulo keeps the remainder positive for times before 1970.
    const qint64 lastStartMs = endMs - ((endMs % kSlotMs) + kSlotMs) % kSlotMs;
    const QDateTime first = QDateTime::fromMSecsSinceEpoch(lastStartMs - (kSlotCount - 1) * kSlotMs).toLocalTime();
    QList<UptimeSlot> timeline;
    timeline.reserve(kSlotCount);
    for (int i = 0; i < kSlotCount; ++i)
        timeline.append({first.addMSecs(i * kSlotMs), std::nullopt, {}});

    for (qsizetype i = 0; i < points.size(); ++i) {
        const TimedPoint &point = points.at(i);
        const qint64 from = slotIndex(first, point.time);
        qint64 to = from;
        // Points 60 s apart land two slots apart, so the earlier one fills its own slot and the
        // next; at 150 s it fills only its own.
        if (i + 1 < points.size() && point.time.msecsTo(points.at(i + 1).time) <= qint64(kGapSeconds) * 1000)
            to = slotIndex(first, points.at(i + 1).time) - 1;
        fill(timeline, from, to, point.point->status.value_or(QStringLiteral("online")), point.point->metrics);
    }
    if (heartbeat) {
        const qint64 at = slotIndex(first, *heartbeat);
        fill(timeline, at, at, live->status, live->lastMetrics.value_or(QJsonObject()));
    }
    return timeline;
}

} // namespace uptime_slots

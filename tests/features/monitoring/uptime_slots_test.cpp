/*
 * Checks how history points and the live monitor are laid onto a day of 30-second slots ending
 * near the current time. Each test builds a timeline for a fixed time and looks at the status of
 * its first or last slots. Points go to the nearest slot and colour onward to the next point if
 * that is close enough; the live monitor is laid over the result last.
 */
#include "features/monitoring/uptime_slots.h"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

// 12:00:00 UTC: the last slot starts then.
const QDateTime kNow = QDateTime(QDate(2024, 5, 1), QTime(12, 0, 0), QTimeZone::utc());

// A negative offset gives a point after kNow. Passing no status makes a point that lacks one,
// which is not the same as a slot without data.
MonitorHistoryPoint pointAt(qint64 secondsBeforeNow, std::optional<QString> status = QStringLiteral("online"), double cpu = 0)
{
    return {0, std::move(status), {{"cpu", QJsonObject{{"usage_percent", cpu}}}},
            kNow.addSecs(-secondsBeforeNow).toString(Qt::ISODate)};
}

// The statuses of the last timeline, oldest first ("-" for no data).
QStringList tail(const QList<UptimeSlot> &timeline, int count)
{
    QStringList statuses;
    for (qsizetype i = timeline.size() - count; i < timeline.size(); ++i)
        statuses.append(timeline[i].status.value_or(QStringLiteral("-")));
    return statuses;
}

// The CPU value of 55 marks metrics that came from the live monitor, since the history points here
// carry 0 or 10. The heartbeat is written with milliseconds, so that form must be readable too.
HostMonitor liveMonitor(const QString &status, qint64 secondsBeforeNow)
{
    HostMonitor monitor;
    monitor.id = 1;
    monitor.status = status;
    monitor.lastHeartbeatAt = kNow.addSecs(-secondsBeforeNow).toString(Qt::ISODateWithMs);
    monitor.lastMetrics = QJsonObject{{"cpu", QJsonObject{{"usage_percent", 55}}}};
    return monitor;
}

} // namespace

TEST(UptimeSlots, TheWindowEndsWithTheSlotOfTheLatestTime)
{
    // 12:00:17 falls in the slot that starts at 12:00:00.
    const QList<UptimeSlot> empty = uptime_slots::build({}, std::nullopt, kNow.addSecs(17));
    ASSERT_EQ(empty.size(), uptime_slots::kSlotCount);
    EXPECT_EQ(empty.last().start.toUTC(), kNow) << "rounded down to :00 or :30";
    // From the first start to the last there are 86370 / 30 = 2879 steps, so 2880 slots cover a
    // full day.
    EXPECT_EQ(empty.first().start.secsTo(empty.last().start), 86370);
    EXPECT_TRUE(std::none_of(empty.begin(), empty.end(), [](const UptimeSlot &s) { return s.status.has_value(); }));

    // 95 s ahead is 12:01:35, which is cut to the slot at 12:01:30, 90 s after kNow.
    const QList<UptimeSlot> ahead = uptime_slots::build({}, liveMonitor("online", -95), kNow);
    EXPECT_EQ(ahead.last().start.toUTC(), kNow.addSecs(90)) << "a heartbeat ahead of the clock moves the end";
    EXPECT_EQ(ahead.last().status, "online");
}

TEST(UptimeSlots, PointsColourTheirSlotsUpToTheirSuccessor)
{
    // A gap of up to 120 s is filled with the earlier status; at 121 s only the point's own slot
    // is coloured. The last point has no successor and colours one slot. In the case of two in one
    // slot, 64 s and 56 s both lie nearest to the slot 60 s back, and the later one wins. A
    // missing status counts as online, the order of the list does not matter, and an unreadable
    // time is left out.
    const struct {
        const char *name;
        QList<MonitorHistoryPoint> history;
        QStringList last;
    } cases[] = {
        {"every 30 s", {pointAt(90), pointAt(60), pointAt(30), pointAt(0)}, {"online", "online", "online", "online"}},
        {"every 60 s", {pointAt(180), pointAt(120), pointAt(60)}, {"online", "online", "online", "online", "online", "-", "-"}},
        {"120 s apart", {pointAt(150, "stale"), pointAt(30)}, {"stale", "stale", "stale", "stale", "online", "-"}},
        {"121 s apart", {pointAt(151, "stale"), pointAt(30)}, {"stale", "-", "-", "-", "online", "-"}},
        {"two in one slot", {pointAt(64, "offline"), pointAt(56)}, {"online", "-", "-"}},
        {"no status", {pointAt(0, std::nullopt)}, {"-", "online"}},
        {"in any order", {pointAt(0, "stale"), pointAt(30, "offline")}, {"-", "offline", "stale"}},
        {"unreadable time", {{0, QStringLiteral("online"), {}, QStringLiteral("soon")}}, {"-", "-"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tail(uptime_slots::build(c.history, std::nullopt, kNow), int(c.last.size())), c.last) << c.name;
}

TEST(UptimeSlots, TheNewestSlotKeepsALateTimeAndTheHeartbeat)
{
    // 20 s into the newest slot: nearer the next start, which the window does not have.
    const QDateTime now = kNow.addSecs(20);
    const QList<UptimeSlot> points = uptime_slots::build({pointAt(-20)}, std::nullopt, now);
    EXPECT_EQ(points.last().status, "online");

    // The point colours the slot before the last, so the newest slot gets its status and metrics
    // from the heartbeat alone.
    const QList<UptimeSlot> live = uptime_slots::build({pointAt(30)}, liveMonitor("starting", -20), now);
    EXPECT_EQ(live.last().status, "starting") << "the heartbeat's slot takes the live status";
    EXPECT_EQ(live.last().metrics.value("cpu").toObject().value("usage_percent").toDouble(), 55);

    // Here a point and the heartbeat share the newest slot, and the live status wins over the
    // recorded one.
    const QList<UptimeSlot> overridden = uptime_slots::build({pointAt(0, "online", 10)}, liveMonitor("stale", 0), kNow);
    EXPECT_EQ(overridden.last().status, "stale");
}

TEST(UptimeSlots, APointBeforeTheWindowColoursFromTheFirstSlot)
{
    // Seconds from the first slot's start to the last one's, so pointAt(window) would be exactly
    // at the first slot.
    const qint64 window = 86370;
    // The first point is 60 s before the window and its successor 30 s inside it. The gap of 90 s
    // is short enough to fill, so the part within the window, slot 0, is coloured.
    const QList<UptimeSlot> timeline = uptime_slots::build({pointAt(window + 60), pointAt(window - 30)}, std::nullopt, kNow);
    EXPECT_EQ(timeline[0].status, "online");
    EXPECT_EQ(timeline[1].status, "online") << "the successor's own slot";
    EXPECT_FALSE(timeline[2].status.has_value());
    // This point is 300 s before the window and has no successor to reach towards, so it leaves no
    // trace; it must not be pulled into the first slot.
    const QList<UptimeSlot> gone = uptime_slots::build({pointAt(window + 300)}, std::nullopt, kNow);
    EXPECT_TRUE(std::none_of(gone.begin(), gone.end(), [](const UptimeSlot &s) { return s.status.has_value(); }));
}

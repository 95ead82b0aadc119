/*
 * Checks which export schedules are due, when they run next, what a run records and which file it
 * writes. Times are passed in as arguments, so the results do not depend on the clock. After a
 * run, succeeded or failed returns the schedule with its outcome, and nextAfter gives the time
 * that due compares on a later check.
 */
#include "core/errors.h"
#include "features/database_services/exports/database_export_scheduler.h"

#include <gtest/gtest.h>

namespace {

// The text must end in Z; without it Qt::ISODate would read local time and the results would vary
// with the machine's zone.
QDateTime utc(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
}

DatabaseExportSchedule hourlyAt(const char *next, bool enabled = true)
{
    DatabaseExportSchedule schedule;
    schedule.id = QStringLiteral("s");
    schedule.interval = DatabaseExportInterval::hourly;
    schedule.nextRunAt = utc(next);
    schedule.enabled = enabled;
    schedule.directory = QStringLiteral("/data");
    return schedule;
}

TEST(ExportScheduler, DueSchedulesAreEnabledAndNotInTheFuture)
{
    // The bounds of due: exactly now counts, an hour ago but disabled does not, and one second
    // ahead does not.
    const QList<DatabaseExportSchedule> schedules = {hourlyAt("2025-03-02T10:00:00Z"),
                                                     hourlyAt("2025-03-02T09:00:00Z", false),
                                                     hourlyAt("2025-03-02T10:00:01Z")};
    const QList<DatabaseExportSchedule> due = DatabaseExportScheduler().due(schedules, utc("2025-03-02T10:00:00Z"));
    ASSERT_EQ(due.size(), 1);
    EXPECT_EQ(due.first().nextRunAt, utc("2025-03-02T10:00:00Z"));
}

TEST(ExportScheduler, NextRunStaysOnTheScheduleGrid)
{
    struct Case {
        const char *next;
        const char *at;
        const char *expected;
    };
    // The next run moves in whole hours from nextRunAt, not from the moment of the run: due at
    // 10:00 and run at 12:20 gives 13:00, and the missed hours are skipped. It must lie after the
    // run, so 12:00 also gives 13:00. A schedule not yet due still moves one step, from 15:00 to
    // 16:00.
    const Case cases[] = {
        {"2025-03-02T10:00:00Z", "2025-03-02T12:20:00Z", "2025-03-02T13:00:00Z"},
        {"2020-01-01T10:00:00Z", "2025-03-02T12:00:00Z", "2025-03-02T13:00:00Z"},
        {"2025-03-02T15:00:00Z", "2025-03-02T12:00:00Z", "2025-03-02T16:00:00Z"},
        {"2025-03-02T10:00:00Z", "2025-03-02T10:00:00Z", "2025-03-02T11:00:00Z"},
    };
    for (const Case &c : cases) {
        const QDateTime next = DatabaseExportScheduler::nextAfter(hourlyAt(c.next), utc(c.at));
        EXPECT_EQ(next, utc(c.expected)) << c.next << " at " << c.at;
        // QDateTime compares instants, so a local time could pass the line above; the zone needs
        // its own check.
        EXPECT_EQ(next.timeSpec(), Qt::UTC);
    }
}

TEST(ExportScheduler, RecordsRunsAndShortensErrors)
{
    const DatabaseExportScheduler scheduler;
    DatabaseExportSchedule schedule = hourlyAt("2025-03-02T10:00:00Z");
    schedule.lastError = QStringLiteral("old");
    const QDateTime at = utc("2025-03-02T10:05:00Z");
    const DatabaseExportSchedule ok = scheduler.succeeded(schedule, at);
    EXPECT_EQ(ok.lastRunAt, at);
    EXPECT_EQ(ok.lastError, std::nullopt);
    EXPECT_EQ(ok.nextRunAt, utc("2025-03-02T11:00:00Z"));
    // The leading "Exception: " is cut off before the message is stored.
    EXPECT_EQ(scheduler.failed(schedule, at, AppError("Exception: disk full")).lastError, "disk full");
    const QString longError = scheduler.failed(schedule, at, AppError(QString(500, QLatin1Char('x')))).lastError.value();
    // The 240 characters include the three dots, which leaves 237 of the 500.
    EXPECT_EQ(longError.size(), 240);
    EXPECT_TRUE(longError.endsWith(QStringLiteral("x...")));
}

TEST(ExportScheduler, OutputPathsUseASafeNameAndTheRunStamp)
{
    // A run of other characters becomes one hyphen and the ends are trimmed, so ": " gives a
    // single hyphen and slashes cannot lead into another directory. If nothing is left, as with
    // ".-.-", a fixed name is used.
    EXPECT_EQ(DatabaseExportScheduler::safeFileName(QStringLiteral("  Daily report: sales/EU  ")),
              QStringLiteral("Daily-report-sales-EU"));
    EXPECT_EQ(DatabaseExportScheduler::safeFileName(QStringLiteral(".-.-")), QStringLiteral("database-export"));
    EXPECT_EQ(DatabaseExportScheduler::safeFileName(QStringLiteral("../../etc/passwd")), QStringLiteral("etc-passwd"));
    DatabaseExportSchedule schedule = hourlyAt("2025-03-02T10:00:00Z");
    schedule.filePrefix = QStringLiteral("orders");
    // The stamp uses hyphens for colons and drops the 123 milliseconds, so two runs with the same
    // prefix, directory and second get the same path.
    const QDateTime local(QDate(2025, 3, 2), QTime(9, 5, 7, 123), Qt::LocalTime);
    EXPECT_EQ(DatabaseExportScheduler().outputPath(schedule, local), QStringLiteral("/data/orders-2025-03-02T09-05-07.csv"));
}

} // namespace

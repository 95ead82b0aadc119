/*
 * Picks the schedules whose time has come and computes the record that replaces one after a run.
 * Nothing is stored or run here: the caller passes in the current time, writes to the path from
 * outputPath, and keeps the copy returned by succeeded or failed. Both copies get their next time
 * from nextAfter, which counts from the planned time and not from the actual one, so a late run
 * does not shift the later ones.
 */
#include "features/database_services/exports/database_export_scheduler.h"

#include "core/errors.h"
#include "l10n/failure_text.h"

#include <QRegularExpression>

QList<DatabaseExportSchedule> DatabaseExportScheduler::due(const QList<DatabaseExportSchedule> &schedules,
                                                           const QDateTime &now) const
{
    QList<DatabaseExportSchedule> out;
    for (const DatabaseExportSchedule &schedule : schedules) {
        // A schedule planned for exactly now is due.
        if (schedule.enabled && schedule.nextRunAt <= now)
            out.append(schedule);
    }
    return out;
}

QDateTime DatabaseExportScheduler::nextAfter(const DatabaseExportSchedule &schedule, const QDateTime &at)
{
    // The span must be above zero: it is the divisor below and the step of the loop.
    const qint64 span = database_export_interval::durationSeconds(schedule.interval);
    QDateTime next = schedule.nextRunAt.addSecs(span);
    if (next <= at) {
        // Jump over the missed grid points at once instead of one span at a time.
        const qint64 behind = next.secsTo(at);
        // With an hourly span, next at 10:00 and at 12:30, behind is 9000 seconds, 9000 / 3600 + 1
        // is 3, and next becomes 13:00. When next equals at, behind is 0 and it moves one span.
        next = next.addSecs((behind / span + 1) * span);
        while (next <= at)
            next = next.addSecs(span);
    }
    return next;
}

QString DatabaseExportScheduler::safeError(const std::exception &error)
{
    const QString text = readableErrorMessage(error);
    // The cut text keeps 237 characters, so with the three dots it is 240 at most.
    return text.size() <= 240 ? text : text.left(237) + QStringLiteral("...");
}

DatabaseExportSchedule DatabaseExportScheduler::succeeded(const DatabaseExportSchedule &schedule,
                                                          const QDateTime &at) const
{
    DatabaseExportSchedule copy = schedule;
    copy.nextRunAt = nextAfter(schedule, at);
    copy.lastRunAt = at;
    copy.lastError.reset();
    return copy;
}

DatabaseExportSchedule DatabaseExportScheduler::failed(const DatabaseExportSchedule &schedule, const QDateTime &at,
                                                       const std::exception &error) const
{
    DatabaseExportSchedule copy = schedule;
    // A failure moves the schedule on as well, so it is not due again until the next grid point.
    copy.nextRunAt = nextAfter(schedule, at);
    copy.lastRunAt = at;
    copy.lastError = safeError(error);
    return copy;
}

QString DatabaseExportScheduler::safeFileName(const QString &prefix)
{
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]+"));
    static const QRegularExpression dashes(QStringLiteral("-+"));
    static const QRegularExpression ends(QStringLiteral("^[-.]+|[-.]+$"));
    QString name = prefix.trimmed();
    name.replace(unsafe, QStringLiteral("-"));
    name.replace(dashes, QStringLiteral("-"));
    name.replace(ends, QString());
    return name.isEmpty() ? QStringLiteral("database-export") : name;
}

QString DatabaseExportScheduler::outputPath(const DatabaseExportSchedule &schedule, const QDateTime &at) const
{
    QString stamp = database_lists::isoText(at);
    // Cutting at the dot drops the fraction and whatever follows it, and colons are replaced
    // because Windows file names cannot hold them: 10:20:30.123 becomes 10-20-30.
    const qsizetype dot = stamp.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        stamp.truncate(dot);
    stamp.replace(QLatin1Char(':'), QLatin1Char('-'));
    return schedule.directory + QLatin1Char('/') + safeFileName(schedule.filePrefix) + QLatin1Char('-') + stamp +
           QStringLiteral(".csv");
}

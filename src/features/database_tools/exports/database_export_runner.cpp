/*
 * Keeps this device's export schedules apart from those of other devices and runs the due ones
 * from a timer, or a single one on request. A run marks its id as running, checks the statement,
 * opens a session, writes the CSV and closes the session, then stores the updated schedule through
 * replace. Changes to the list go through report, which hands the full list to the owner and then
 * emits changed.
 */
#include "features/database_tools/exports/database_export_runner.h"

#include "core/errors.h"
#include "core/failure_kind.h"
#include "features/database_services/exports/database_export_scheduler.h"
#include "l10n/failure_text.h"
#include "l10n/localization_scope.h"

DatabaseExportRunner::DatabaseExportRunner(Dependencies dependencies,
                                           const QList<DatabaseExportSchedule> &profileSchedules, QObject *parent)
    : QObject(parent)
    , _d(std::move(dependencies))
{
    for (const DatabaseExportSchedule &schedule : profileSchedules) {
        // Both ids must be set and differ for a schedule to count as another device's. With device
        // "a", a schedule of "b" is set aside, while one of "a" or one without a device is kept.
        const bool otherDevice =
            !_d.deviceId.isEmpty() && !schedule.deviceId.isEmpty() && schedule.deviceId != _d.deviceId;
        (otherDevice ? _otherDevices : _schedules).append(schedule);
    }
    _timer.setInterval(_d.tick);
    connect(&_timer, &QTimer::timeout, this, [this] {
        _tasks.start(runDue(), QStringLiteral("database"), QStringLiteral("scheduledExportTick"));
    });
    _timer.start();
}

DatabaseExportRunner::~DatabaseExportRunner() = default;

void DatabaseExportRunner::add(const DatabaseExportSchedule &schedule)
{
    _schedules.append(schedule);
    report();
}

void DatabaseExportRunner::setEnabled(const QString &id, bool enabled)
{
    for (const DatabaseExportSchedule &schedule : std::as_const(_schedules)) {
        if (schedule.id != id)
            continue;
        DatabaseExportSchedule copy = schedule;
        copy.enabled = enabled;
        // A run time that passed while the schedule was off gives way to one full interval from
        // now.
        if (enabled)
            copy.nextRunAt = now().addSecs(database_export_interval::durationSeconds(copy.interval));
        replace(copy);
        return;
    }
}

void DatabaseExportRunner::remove(const QString &id)
{
    _schedules.removeIf([&](const DatabaseExportSchedule &schedule) { return schedule.id == id; });
    report();
}

void DatabaseExportRunner::replace(const DatabaseExportSchedule &schedule)
{
    // An id that is no longer listed changes nothing, so a schedule removed during its run is not
    // brought back by the outcome.
    for (DatabaseExportSchedule &existing : _schedules) {
        if (existing.id == schedule.id) {
            existing = schedule;
            report();
            return;
        }
    }
}

void DatabaseExportRunner::report()
{
    if (_d.schedulesChanged)
        _d.schedulesChanged(_otherDevices + _schedules);
    emit changed();
}

QCoro::Task<> DatabaseExportRunner::runDue()
{
    const TaskScope::Guard guard = _tasks.guard();
    if (!_d.ready())
        co_return;
    const QList<DatabaseExportSchedule> due = DatabaseExportScheduler().due(_schedules, now());
    for (const DatabaseExportSchedule &schedule : due) {
        co_await guard(run(schedule));
    }
}

QCoro::Task<> DatabaseExportRunner::run(DatabaseExportSchedule schedule)
{
    const TaskScope::Guard guard = _tasks.guard();
    // The timer and a manual start can ask for the same schedule. The id is inserted before the
    // first co_await, so a second call sees it and returns.
    if (!_d.ready() || _running.contains(schedule.id))
        co_return;
    _running.insert(schedule.id);
    _d.status(l10n().runningSchedule(schedule.name));
    emit changed();
    std::unique_ptr<DatabaseSession> session;
    std::optional<qint64> rows;
    std::optional<DatabaseExportSchedule> failed;
    try {
        // Asked again at every run: the profile's permissions may have changed since.
        if (const std::optional<QString> reason = _d.blockedReason(schedule.sql))
            throw StateError(FailureKind::DatabaseExportBlocked, *reason, {*reason});
        const QString path = DatabaseExportScheduler().outputPath(schedule, now());
        session = co_await guard(_d.openSession());
        const qint64 written = co_await guard(session->exportCsv(schedule.sql, path));
        rows = written;
    } catch (const std::exception &error) {
        if (guard.cancelled())
            co_return;
        // C++ allows no co_await inside a catch handler, so the outcome is kept here and the
        // session is closed further down.
        failed = DatabaseExportScheduler().failed(schedule, now(), error);
    }
    if (session) {
        try {
            co_await guard(session->close());
        } catch (const std::exception &) {
            // The export's outcome stands; a session that fails to close is dropped.
        }
    }
    // Cleared before replace, because replace emits changed and listeners then ask isRunning.
    _running.remove(schedule.id);
    if (failed) {
        replace(*failed);
        _d.status(l10n().scheduleExportFailed(schedule.name));
    } else {
        // Without a failure the export has returned, so rows holds a value.
        replace(DatabaseExportScheduler().succeeded(schedule, now()));
        _d.status(l10n().scheduleExportedRows(schedule.name, *rows));
    }
    emit changed();
}

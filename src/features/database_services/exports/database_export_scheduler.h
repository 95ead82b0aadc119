#pragma once

#include "features/database_services/profiles/database_profile_lists.h"

#include <QList>

// The arithmetic of scheduled CSV exports: which schedules are due, where a run writes and
// how a schedule's record changes after a run. Runs stay on the schedule's own grid.
class DatabaseExportScheduler {
public:
    QList<DatabaseExportSchedule> due(const QList<DatabaseExportSchedule> &schedules, const QDateTime &now) const;
    DatabaseExportSchedule succeeded(const DatabaseExportSchedule &schedule, const QDateTime &at) const;
    DatabaseExportSchedule failed(const DatabaseExportSchedule &schedule, const QDateTime &at,
                                  const std::exception &error) const;
    QString outputPath(const DatabaseExportSchedule &schedule, const QDateTime &at) const;

    // The first grid point of the schedule strictly after at (at least one span on).
    static QDateTime nextAfter(const DatabaseExportSchedule &schedule, const QDateTime &at);
    static QString safeError(const std::exception &error);
    static QString safeFileName(const QString &prefix);
};

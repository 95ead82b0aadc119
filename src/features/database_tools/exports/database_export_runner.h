#pragma once

#include "core/task_scope.h"
#include "features/database_services/runtime/database_session.h"
#include "features/database_services/profiles/database_profile_lists.h"

#include <QObject>
#include <QSet>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>

// Runs a workspace tab's scheduled CSV exports: every tick the due schedules of this device
// run one after another, each on a session of its own (never inside the user's transaction
// or between a run's statements), and each statement passes the permission gate at every
// run. Every change of the list is reported whole: other devices' schedules first.
class DatabaseExportRunner : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        QString deviceId;
        // A fresh session of the profile; the runner closes it after the run.
        std::function<QCoro::Task<std::unique_ptr<DatabaseSession>>()> openSession;
        // The gate's refusal of a text, statement by statement, or nothing.
        std::function<std::optional<QString>(const QString &sql)> blockedReason;
        // Whether the tab is connected and not connecting (ticks run nothing otherwise).
        std::function<bool()> ready;
        std::function<void(const QString &status)> status;
        std::function<void(const QList<DatabaseExportSchedule> &all)> schedulesChanged;
        std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
        std::chrono::milliseconds tick = std::chrono::seconds(30);
    };

    DatabaseExportRunner(Dependencies dependencies, const QList<DatabaseExportSchedule> &profileSchedules,
                         QObject *parent = nullptr);
    ~DatabaseExportRunner() override;

    // This device's schedules (and those without a device), in creation order.
    const QList<DatabaseExportSchedule> &schedules() const { return _schedules; }
    bool isRunning(const QString &id) const { return _running.contains(id); }
    QDateTime now() const { return _d.clock(); }

    void add(const DatabaseExportSchedule &schedule);
    // On: due one span after now; off: the next run stays.
    void setEnabled(const QString &id, bool enabled);
    void remove(const QString &id);
    QCoro::Task<> run(DatabaseExportSchedule schedule);
    QCoro::Task<> runDue();

signals:
    void changed();

private:
    void replace(const DatabaseExportSchedule &schedule);
    void report();

    Dependencies _d;
    QList<DatabaseExportSchedule> _schedules;
    QList<DatabaseExportSchedule> _otherDevices;
    QSet<QString> _running;
    QTimer _timer;
    TaskScope _tasks;
};

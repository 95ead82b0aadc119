#pragma once

#include "core/serial_queue.h"
#include "core/task_scope.h"
#include "features/database_services/workspace/database_workspace_protocol.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <qcoro/qcorotask.h>

class QProcess;

// What the main process does with one profile's event lines.
struct DatabaseWorkspaceCallbacks {
    std::function<QCoro::Task<>(QList<DatabaseExportSchedule>)> exportSchedulesChanged;
    std::function<QCoro::Task<>(QList<DatabaseSavedQuery>)> savedQueriesChanged;
    std::function<QCoro::Task<>(QList<DatabaseQueryHistoryRecord>)> queryHistoryChanged;
    // Only for profiles shared through a project; empty otherwise.
    std::function<QCoro::Task<>(DatabaseWorkspaceAuditEvent)> audit;
};

// The database workspace: one child process for every open profile. Requests go to its
// input one line each; its event lines are applied one at a time, in line order. Opens and
// shutdown are one queue, so a shutdown never races a start.
class DatabaseWindowService : public QObject {
    Q_OBJECT
public:
    struct Command {
        QString program;
        QStringList arguments;
    };
    // The app's own executable in its client-launcher mode, so the workspace ends with it.
    static Command appCommand();

    explicit DatabaseWindowService(Command command, QObject *parent = nullptr);
    ~DatabaseWindowService() override;

    // Registers the profile's callbacks (replacing earlier ones) and writes the request,
    // starting the workspace when none runs. A write that fails restarts it once.
    QCoro::Task<> open(DatabaseWorkspaceOpenRequest request, DatabaseWorkspaceCallbacks callbacks);
    // Closes the workspace's input, sends SIGTERM and, after the grace time, SIGKILL.
    // Completes at once when none runs.
    QCoro::Task<> terminateAllWorkspaces();

    // The running workspace's process id; 0 when none runs.
    qint64 processId() const;

    static constexpr int kTerminateGraceMs = 4000;

signals:
    // The workspace process ended and its last lines were applied.
    void workspaceEnded();

private:
    QCoro::Task<> openStep(DatabaseWorkspaceOpenRequest request, DatabaseWorkspaceCallbacks callbacks);
    QCoro::Task<> terminateStep();
    QCoro::Task<QProcess *> start();
    QCoro::Task<bool> send(QPointer<QProcess> process, QString line);
    QCoro::Task<> terminate(QPointer<QProcess> process);
    void readLines(QProcess *process, bool toEnd);
    void handleLine(const QString &line);
    void onFinished(QProcess *process);
    void apply(std::function<QCoro::Task<>()> action, const QString &operationId);
    QCoro::Task<> applyInTurn(std::function<QCoro::Task<>()> action);

    Command _command;
    QPointer<QProcess> _process;
    QHash<QString, DatabaseWorkspaceCallbacks> _callbacks;
    SerialQueue _lifecycle;
    SerialQueue _saves;
    TaskScope _tasks;
};

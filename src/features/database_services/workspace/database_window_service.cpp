/*
 * Keeps one workspace child process and talks to it in lines over its standard input and output.
 * open and terminateAllWorkspaces take turns on _lifecycle, and within a turn the steps start,
 * send and terminate do the work on _process. Output takes the other way: readLines cuts it,
 * handleLine decodes an event and finds the profile's entry in _callbacks, and apply queues the
 * callback on _saves. When the process ends, onFinished handles the last output, then drops the
 * process and the registrations.
 */
#include "features/database_services/workspace/database_window_service.h"

#include "core/async.h"
#include "core/errors.h"
#include "core/failure_kind.h"

#include <QCoreApplication>
#include <QProcess>
#include <unistd.h>

namespace {

const QString kWorkspaceArea = QStringLiteral("database");

// Waits until the process has ended, at most timeoutMs; true when it has.
QCoro::Task<bool> processEnded(QPointer<QProcess> process, int timeoutMs)
{
    // A process that has already ended emits finished no more, so without this check the wait
    // below would run to its timeout.
    if (!process || process->state() == QProcess::NotRunning)
        co_return true;
    QProcess *watched = process.data();
    const FirstOutcome<bool>::Arm arm = [watched](QObject *context, FirstOutcome<bool>::Settle settle) {
        QObject::connect(watched, &QProcess::finished, context, [settle] { settle(true); });
        // Deletion counts as an end too, since a deleted process can no longer emit finished.
        QObject::connect(watched, &QObject::destroyed, context, [settle] { settle(true); });
    };
    const bool ended = co_await FirstOutcome<bool>(arm, timeoutMs, false);
    co_return ended;
}

} // namespace

DatabaseWindowService::Command DatabaseWindowService::appCommand()
{
    const QString self = QCoreApplication::applicationFilePath();
    // The executable appears twice: first as the program to start, then after the bare "--" as the
    // start of a second command line that carries the workspace switch.
    return {self,
            {QStringLiteral("--tarvex-client-launcher"),
             QStringLiteral("--parent-pid=") + QString::number(QCoreApplication::applicationPid()),
             QStringLiteral("--session-id=database-workspace"), QStringLiteral("--"), self,
             QStringLiteral("--database-workspace")}};
}

DatabaseWindowService::DatabaseWindowService(Command command, QObject *parent)
    : QObject(parent), _command(std::move(command))
{
}

DatabaseWindowService::~DatabaseWindowService()
{
    // A workspace left running at destruction goes with its launcher's parent; ours must not
    // outlive the service either.
    if (_process) {
        // Disconnected first, because waitForFinished can emit finished, and onFinished must not
        // run on a service that is being destroyed. The wait blocks this thread for at most one
        // second.
        _process->disconnect(this);
        _process->kill();
        _process->waitForFinished(1000);
    }
}

qint64 DatabaseWindowService::processId() const
{
    return _process ? _process->processId() : 0;
}

QCoro::Task<> DatabaseWindowService::open(DatabaseWorkspaceOpenRequest request, DatabaseWorkspaceCallbacks callbacks)
{
    const TaskScope::Guard guard = _tasks.guard();
    // The turn is a local of this coroutine, so it is held until openStep has completed or thrown,
    // and a later open or shutdown waits for that.
    SerialQueue::Turn turn = co_await guard(_lifecycle.turn());
    co_await openStep(std::move(request), std::move(callbacks));
}

QCoro::Task<> DatabaseWindowService::openStep(DatabaseWorkspaceOpenRequest request,
                                              DatabaseWorkspaceCallbacks callbacks)
{
    const TaskScope::Guard guard = _tasks.guard();
    // Registered before the request is written, so that an event answering it finds its callbacks.
    _callbacks.insert(request.profile.id, std::move(callbacks));
    const QString line = database_workspace_protocol::encodeOpenRequest(request);
    // A QPointer, because the process can end and be deleted during the awaits below; it then
    // reads as null instead of dangling.
    QPointer<QProcess> process = _process;
    if (!process) {
        process = co_await guard(start());
    }
    const bool sent = co_await guard(send(process, line));
    if (sent)
        co_return;
    // A workspace that died before its end was noticed: start another and send once more.
    co_await guard(terminate(process));
    // The old process has been terminated before this one starts, so the two do not run side by
    // side. There is no third attempt: a second failed write is reported to the caller.
    QProcess *fresh = co_await guard(start());
    const bool resent = co_await send(fresh, line);
    if (!resent)
        throw StateError(FailureKind::Unexpected, QStringLiteral("stdio is not connected"));
}

QCoro::Task<QProcess *> DatabaseWindowService::start()
{
    auto *process = new QProcess(this);
    process->setProgram(_command.program);
    process->setArguments(_command.arguments);
    // Its diagnostics are its own; only event lines on its output concern us.
    process->setStandardErrorFile(QProcess::nullDevice());
    // A session of its own: Ctrl+C or a hang-up in the app's terminal reaches only the app,
    // whose shutdown ends the workspace through its close path.
    process->setChildProcessModifier([] { ::setsid(); });
    // Connected before the process starts, so neither early output nor a quick exit goes unheard.
    connect(process, &QProcess::readyReadStandardOutput, this, [this, process] { readLines(process, false); });
    connect(process, &QProcess::finished, this, [this, process] { onFinished(process); });
    const QPointer<QProcess> watched(process);
    // Only FailedToStart settles this as a failure; the other process errors say nothing about
    // whether the start worked.
    const FirstOutcome<bool>::Arm arm = [process](QObject *context, FirstOutcome<bool>::Settle settle) {
        QObject::connect(process, &QProcess::started, context, [settle] { settle(true); });
        QObject::connect(process, &QProcess::errorOccurred, context, [settle](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                settle(false);
        });
    };
    process->start();
    const bool started = co_await FirstOutcome<bool>(arm, -1, false);
    // The raw pointer may be used after the await only if this one is still set.
    if (!watched)
        throw StateError(FailureKind::DatabaseWorkspaceDidNotStart,
                         QStringLiteral("The database workspace did not start."));
    // A process that failed to start never emits finished, so onFinished will not delete it and
    // this path has to. The reason is read out first for the error.
    if (!started) {
        const QString reason = process->errorString();
        process->deleteLater();
        throw StateError(FailureKind::DatabaseWorkspaceDidNotStart, reason, {}, reason);
    }
    // Set only after a successful start, so until then processId gives 0.
    _process = process;
    co_return process;
}

// True once the line reached the pipe; false when the process is gone or the write failed.
QCoro::Task<bool> DatabaseWindowService::send(QPointer<QProcess> watched, QString line)
{
    QProcess *process = watched.data();
    if (!process || process->state() != QProcess::Running)
        co_return false;
    // The first of these signals decides. Without finished, destroyed and the two errors, a
    // workspace dying during the write would be noticed only after the 5000 ms timeout.
    const FirstOutcome<bool>::Arm arm = [process](QObject *context, FirstOutcome<bool>::Settle settle) {
        QObject::connect(process, &QProcess::bytesWritten, context, [settle] { settle(true); });
        QObject::connect(process, &QProcess::finished, context, [settle] { settle(false); });
        QObject::connect(process, &QObject::destroyed, context, [settle] { settle(false); });
        QObject::connect(process, &QProcess::errorOccurred, context, [settle](QProcess::ProcessError error) {
            if (error == QProcess::WriteError || error == QProcess::Crashed)
                settle(false);
        });
    };
    // The newline ends the request for the reader. QProcess only buffers the bytes here and
    // reports them from the event loop, so connecting the signals after this call is early enough.
    if (process->write((line + QLatin1Char('\n')).toUtf8()) < 0)
        co_return false;
    const bool written = co_await FirstOutcome<bool>(arm, 5000, false);
    // The process may have ended or been deleted while this was suspended, so bytes written alone
    // do not count as sent.
    co_return written && watched && watched->state() == QProcess::Running;
}

QCoro::Task<> DatabaseWindowService::terminateAllWorkspaces()
{
    const TaskScope::Guard guard = _tasks.guard();
    SerialQueue::Turn turn = co_await guard(_lifecycle.turn());
    co_await terminateStep();
}

QCoro::Task<> DatabaseWindowService::terminateStep()
{
    // Registrations stay until the process has ended, so what it writes on its way out is
    // still applied (onFinished drops them).
    const QPointer<QProcess> process = _process;
    if (process)
        co_await terminate(process);
}

QCoro::Task<> DatabaseWindowService::terminate(QPointer<QProcess> process)
{
    if (!process || process->state() == QProcess::NotRunning)
        co_return;
    // A closed input tells the workspace that no more requests come.
    process->closeWriteChannel();
    process->terminate();
    // onFinished was connected to finished earlier than this wait, so it runs first: when the wait
    // sees the exit, the last lines are handled and _process is already null. With the second wait
    // after SIGKILL, the whole takes up to about 8000 ms.
    const bool ended = co_await processEnded(process, kTerminateGraceMs);
    if (ended || !process)
        co_return;
    process->kill();
    co_await processEnded(process, kTerminateGraceMs);
}

void DatabaseWindowService::readLines(QProcess *process, bool toEnd)
{
    // Output arrives in arbitrary pieces, and an incomplete line stays in the buffer until its
    // newline comes. Only at the end of the process is a rest without newline taken as a line.
    while (process->canReadLine())
        handleLine(QString::fromUtf8(process->readLine()));
    if (toEnd) {
        const QByteArray rest = process->readAllStandardOutput();
        if (!rest.isEmpty())
            handleLine(QString::fromUtf8(rest));
    }
}

void DatabaseWindowService::onFinished(QProcess *process)
{
    // Lines written just before the exit are still in the pipe: apply them first.
    readLines(process, true);
    // The end of an older process must not clear the state of a newer one. The callbacks go only
    // after readLines, because handleLine looks them up.
    if (_process == process) {
        _process = nullptr;
        _callbacks.clear();
    }
    // Deleted later, not at once, because this runs inside a signal the process itself is
    // emitting.
    process->deleteLater();
    emit workspaceEnded();
}

void DatabaseWindowService::handleLine(const QString &raw)
{
    QString line = raw;
    while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    if (!line.startsWith(kDatabaseWorkspaceEventPrefix))
        return;
    namespace protocol = database_workspace_protocol;
    try {
        const std::optional<QString> id = protocol::decodeEventProfileId(line);
        const DatabaseWorkspaceCallbacks *callbacks = nullptr;
        // An event for an id that is not registered is dropped. One without an id is accepted only
        // while a single profile is registered; with two its owner would be ambiguous.
        if (id)
            callbacks = _callbacks.contains(*id) ? &_callbacks[*id] : nullptr;
        else if (_callbacks.size() == 1)
            callbacks = &_callbacks.begin().value();
        if (!callbacks)
            return;
        // The callback and the list are copied into the action, which may run after onFinished has
        // cleared _callbacks.
        if (auto schedules = protocol::decodeSchedulesEvent(line)) {
            apply([change = callbacks->exportSchedulesChanged, list = *schedules] { return change(list); },
                  QStringLiteral("databaseWorkspace.exportSchedulesChanged"));
        } else if (auto queries = protocol::decodeSavedQueriesEvent(line)) {
            apply([change = callbacks->savedQueriesChanged, list = *queries] { return change(list); },
                  QStringLiteral("databaseWorkspace.savedQueriesChanged"));
        } else if (auto history = protocol::decodeHistoryEvent(line)) {
            apply([change = callbacks->queryHistoryChanged, list = *history] { return change(list); },
                  QStringLiteral("databaseWorkspace.queryHistoryChanged"));
        } else if (auto audit = protocol::decodeAuditEvent(line); audit && callbacks->audit) {
            apply([record = callbacks->audit, event = *audit] { return record(event); },
                  QStringLiteral("databaseWorkspace.audit"));
        }
    } catch (const FormatError &) {
        // A prefixed line that is no event: the workspace's own diagnostic, not ours to apply.
    }
}

void DatabaseWindowService::apply(std::function<QCoro::Task<>()> action, const QString &operationId)
{
    // Tasks are started in the order lines are read, and each then asks for a turn on _saves,
    // which keeps an older list from overwriting a newer one.
    _tasks.start(applyInTurn(std::move(action)), kWorkspaceArea, operationId);
}

// The action is taken by value, so what it captured lives in this coroutine's frame until the
// awaited callback is done.
QCoro::Task<> DatabaseWindowService::applyInTurn(std::function<QCoro::Task<>()> action)
{
    const TaskScope::Guard guard = _tasks.guard();
    SerialQueue::Turn turn = co_await guard(_saves.turn());
    co_await action();
}

#pragma once

#include "remote_exec/remote_command.h"
#include "remote_exec/remote_step_log.h"

#include <QString>
#include <exception>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class SshClient;

// Runs the steps of one operation on its connection: each a root script (sudo with the
// owner's password on standard input, never on a command line) recorded as a step under
// its label. A step that exits non-zero fails with label + " failed: " + what it said,
// carrying the failure kind its words name (a refused sudo password, a rule visudo
// refused, an account the app did not make).
class HostStepRunner {
public:
    HostStepRunner(SshClient &client, std::optional<QString> sudoPassword, RemoteStepLog &log, int timeoutMs);

    QCoro::Task<RemoteCommandResult> root(QString label, QString script);
    // A PowerShell script (Windows: the login is an administrator, no sudo), sent encoded.
    QCoro::Task<RemoteCommandResult> powershell(QString label, QString script);
    // A root (or PowerShell) step that changes something: what it found before goes to
    // `previous` ("TARVEX_PREVIOUS"), also when it failed after its change.
    QCoro::Task<RemoteCommandResult> changing(QString label, QString script, std::optional<QString> &previous,
                                              bool powershell = false);
    // A root step whose closed transport is thrown as it came, with no step and no retry.
    QCoro::Task<RemoteCommandResult> rootOnce(QString label, QString script);
    // A rollback action: a failure is recorded as label + " warning" and not thrown.
    QCoro::Task<> undo(QString label, QString script, bool powershell = false);
    // No rollback action failed so far.
    bool undoneAll() const { return !_undoFailed; }
    // A command as the login, without sudo and without a step.
    QCoro::Task<RemoteCommandResult> probe(QString command);

    // Reaches the host again after the transport closed under `closed`: a new connection
    // that the runner then uses; false when the host could not be reached.
    using Reconnect = std::function<QCoro::Task<bool>(std::exception_ptr closed)>;
    // From now on a step whose transport closes leaves no failed step: the host is reached
    // again and the step runs once more on the new connection.
    void retryOnClosedTransport(Reconnect reconnect) { _reconnect = std::move(reconnect); }
    // False without a way to reconnect.
    QCoro::Task<bool> reconnect(std::exception_ptr closed);

    void useClient(SshClient &client) { _client = &client; }
    SshClient &client() { return *_client; }
    RemoteStepLog &log() { return _log; }
    // What the last root step gave, also when it failed.
    const RemoteCommandResult &last() const { return _last; }

    // The value a script printed as "<name>=<value>" (the last one), if any.
    static std::optional<QString> printed(const RemoteCommandResult &result, const QString &name);
    // What a changing step found before it ("TARVEX_PREVIOUS=<base64>", "-" for nothing,
    // which gives ""); none when it did not get that far.
    static std::optional<QString> previous(const RemoteCommandResult &result);

private:
    // The connection is still up.
    QCoro::Task<bool> alive();
    // What a step does when the transport closes under it.
    enum class Closed { Retry, Throw };
    // Runs `command` and records it as `recorded` under `label`.
    QCoro::Task<RemoteCommandResult> step(QString label, QString recorded, QString command, QByteArray input,
                                          Closed closed = Closed::Retry);

    SshClient *_client;
    std::optional<QString> _sudoPassword;
    RemoteStepLog &_log;
    int _timeoutMs;
    RemoteCommandResult _last;
    bool _undoFailed = false;
    Reconnect _reconnect;
};

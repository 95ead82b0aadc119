#pragma once

#include "remote_exec/remote_command.h"
#include "remote_exec/remote_step_log.h"

#include <QString>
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
    // A rollback action: a failure is recorded as label + " warning" and not thrown.
    QCoro::Task<> undo(QString label, QString script, bool powershell = false);
    // No rollback action failed so far.
    bool undoneAll() const { return !_undoFailed; }
    // A command as the login, without sudo and without a step.
    QCoro::Task<RemoteCommandResult> probe(QString command);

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
    // Runs `command` and records it as `recorded` under `label`.
    QCoro::Task<RemoteCommandResult> step(QString label, QString recorded, QString command, QByteArray input);

    SshClient *_client;
    std::optional<QString> _sudoPassword;
    RemoteStepLog &_log;
    int _timeoutMs;
    RemoteCommandResult _last;
    bool _undoFailed = false;
};

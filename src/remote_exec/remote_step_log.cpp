/*
 * Runs the commands of a remote operation one by one, keeping a step for each finished command and
 * stopping the caller with an exception on a non-zero exit.
 */
#include "remote_exec/remote_step_log.h"

#include "core/errors.h"

void RemoteStepLog::record(const RemoteProvisionStep &step)
{
    _steps.append(step);
    if (_onStep)
        _onStep(step);
}

QCoro::Task<RemoteCommandResult> RemoteStepLog::required(SshClient &client, QString label, QString commandText,
                                                         QByteArray input, QString description)
{
    const RemoteCommandResult result = co_await remote_command::run(client, std::move(commandText), std::move(input));
    // Recorded before the exit code is checked, so a failed command is already in the list and has
    // reached the callback when the exception leaves.
    record({.label = label, .command = description, .exitCode = result.exitCode, .stdout = result.stdout,
            .stderr = result.stderr, .ok = result.exitCode == 0});
    if (result.exitCode != 0) {
        // Output of only whitespace counts as none: label "Add user" with exit code 2 then gives
        // "Add user failed with exit code 2."
        const QString error = result.stderr.trimmed();
        throw StateError(error.isEmpty() ? label + QStringLiteral(" failed with exit code ") + QString::number(result.exitCode)
                                               + QLatin1Char('.')
                                         : error);
    }
    co_return result;
}

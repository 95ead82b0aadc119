/*
 * Turns a label and a script into one recorded command on the remote host, and a non-zero exit
 * into a typed exception. The root variants wrap the script for sudo and the PowerShell one
 * encodes it; they all end in step(), which runs it, deals with a closed connection, logs the
 * outcome and throws on failure. step() also leaves its result in _last, which changing() reads
 * after a failure to learn what the script had found before its change. A probe goes round all of
 * this: it is neither logged nor judged by its exit code.
 */
#include "features/host_accounts/host_step_runner.h"

#include "core/errors.h"
#include "core/failure_kind.h"
#include "features/host_accounts/host_connection.h"
#include "remote_exec/powershell_text.h"
#include "remote_exec/sudo_script.h"
#include "ssh/ssh_client.h"

#include <QRegularExpression>
#include <qcoro/qcorotimer.h>

namespace {

// What a step said, without the lines a script prints for the service.
QString shownOutput(const QString &text)
{
    // Filters the copy for the log and for error texts; the result handed to the caller keeps the
    // TARVEX_ lines, which printed() needs.
    QStringList lines = text.split(QLatin1Char('\n'));
    lines.removeIf([](const QString &line) { return line.startsWith(QLatin1String("TARVEX_")); });
    return lines.join(QLatin1Char('\n'));
}

// Matches on wording, first hit wins. The last phrase comes from require_managed in the Linux
// account scripts, so rewording it there would turn that failure into the general
// HostAccessStepFailed.
FailureKind stepFailureKind(const QString &said)
{
    if (said.contains(QLatin1String("incorrect password")) || said.contains(QLatin1String("Sorry, try again"))
        || said.contains(QLatin1String("a password is required")))
        return FailureKind::HostAccessSudoPasswordRefused;
    if (said.contains(QLatin1String("did not pass visudo")))
        return FailureKind::HostAccessSudoRuleRefused;
    if (said.contains(QLatin1String("was not created by Tarvex")))
        return FailureKind::HostAccessAccountTaken;
    return FailureKind::HostAccessStepFailed;
}

const char *const kTransportClosed =
    "SSH connection closed during setup. The remote host may have closed the session while creating the account. "
    "Retry setup; if it repeats, verify the host SSH service and admin credential.";

} // namespace

HostStepRunner::HostStepRunner(SshClient &client, std::optional<QString> sudoPassword, RemoteStepLog &log, int timeoutMs)
    : _client(&client), _sudoPassword(std::move(sudoPassword)), _log(log), _timeoutMs(timeoutMs)
{
}

QCoro::Task<RemoteCommandResult> HostStepRunner::root(QString label, QString script)
{
    // The script is copied here because step() still needs the plain text: the log shows that, not
    // the sudo command built from it.
    SudoScript sudo = SudoScript::asRoot(script, _sudoPassword.value_or(QString()), {});
    co_return co_await step(std::move(label), std::move(script), std::move(sudo.command), std::move(sudo.input));
}

QCoro::Task<RemoteCommandResult> HostStepRunner::changing(QString label, QString script, std::optional<QString> &previous,
                                                         bool powershell)
{
    try {
        RemoteCommandResult result;
        if (powershell)
            result = co_await this->powershell(std::move(label), std::move(script));
        else
            result = co_await root(std::move(label), std::move(script));
        previous = HostStepRunner::previous(result);
        co_return result;
    } catch (...) {
        // A step that exited non-zero has left its output in _last, so a value printed before the
        // failure still reaches the caller for a rollback. An empty string counts as found
        // (nothing was there before); without a printed value `previous` stays as the caller
        // passed it.
        if (auto found = HostStepRunner::previous(_last))
            previous = found;
        throw;
    }
}

QCoro::Task<RemoteCommandResult> HostStepRunner::rootOnce(QString label, QString script)
{
    SudoScript sudo = SudoScript::asRoot(script, _sudoPassword.value_or(QString()), {});
    co_return co_await step(std::move(label), std::move(script), std::move(sudo.command), std::move(sudo.input), Closed::Throw);
}

QCoro::Task<bool> HostStepRunner::reconnect(std::exception_ptr closed)
{
    if (!_reconnect)
        co_return false;
    // A coroutine lambda keeps its captures in the function object, so this copy has to live until
    // the await ends, even if _reconnect is replaced meanwhile.
    const Reconnect again = _reconnect;
    co_return co_await again(std::move(closed));
}

QCoro::Task<RemoteCommandResult> HostStepRunner::powershell(QString label, QString script)
{
    QString command = powershell_text::command(script);
    co_return co_await step(std::move(label), std::move(script), std::move(command), {});
}

QCoro::Task<RemoteCommandResult> HostStepRunner::step(QString label, QString recorded, QString command, QByteArray input,
                                                     Closed closed)
{
    // Cleared first, so that a step which dies without a result cannot leave changing() with the
    // value of an earlier step.
    _last = {};
    RemoteCommandResult result;
    std::exception_ptr closedUnder;
    try {
        result = co_await remote_command::run(*_client, command, input, _timeoutMs);
    } catch (const std::exception &failure) {
        const bool transportClosed = host_connection::isTransportClosed(failure);
        if (transportClosed && closed == Closed::Throw) {
            input.fill('\0');
            throw;
        }
        if (!transportClosed || !_reconnect) {
            input.fill('\0');
            _log.record({.label = label, .command = recorded, .exitCode = -1, .stdout = QString(),
                         .stderr = QString::fromUtf8(failure.what()), .ok = false});
            throw;
        }
        // C++ allows no co_await inside a handler, so the exception is kept and the reconnect
        // happens after the catch block.
        closedUnder = std::current_exception();
    }
    // A channel that ended without an exit status may mean the connection went with it.
    if (!closedUnder && result.exitCode == -1 && (closed == Closed::Throw || _reconnect)) {
        // Asked only when the answer matters: with neither Closed::Throw nor a reconnect, an exit
        // code of -1 goes on as an ordinary failed step.
        const bool up = co_await alive();
        if (!up) {
            closedUnder = std::make_exception_ptr(StateError(QString::fromUtf8(kTransportClosed)));
            if (closed == Closed::Throw) {
                input.fill('\0');
                std::rethrow_exception(closedUnder);
            }
        }
    }
    if (closedUnder) {
        const bool back = co_await reconnect(closedUnder);
        if (!back) {
            input.fill('\0');
            try {
                std::rethrow_exception(closedUnder);
            } catch (const std::exception &failure) {
                _log.record({.label = label, .command = recorded, .exitCode = -1, .stdout = QString(),
                             .stderr = QString::fromUtf8(failure.what()), .ok = false});
                throw;
            }
        }
        // Once more on the new connection; a second closed transport is its failure.
        const Reconnect keep = std::exchange(_reconnect, {});
        // With _reconnect empty the nested step cannot retry again, which limits the script to two
        // runs. Its exception is held back so that _reconnect is restored on success and failure
        // alike. The nested call does its own logging, so nothing is recorded here.
        std::exception_ptr again;
        try {
            result = co_await step(label, recorded, command, input);
        } catch (...) {
            again = std::current_exception();
        }
        _reconnect = keep;
        input.fill('\0');
        if (again)
            std::rethrow_exception(again);
        co_return result;
    }
    input.fill('\0');
    // Must come before the exit code check, since changing() reads it after the throw below.
    _last = result;
    _log.record({.label = label, .command = recorded, .exitCode = result.exitCode, .stdout = shownOutput(result.stdout),
                 .stderr = result.stderr, .ok = result.exitCode == 0});
    if (result.exitCode != 0) {
        QString said = result.stderr.trimmed();
        if (said.isEmpty())
            said = shownOutput(result.stdout).trimmed();
        if (said.isEmpty())
            said = QStringLiteral("exit code %1 with no output").arg(result.exitCode);
        const FailureKind kind = stepFailureKind(said);
        // The refusal reads "The account bob already exists ...", so section 2, counted from 0, is
        // "bob"; the other kinds carry the step's label.
        const QString argument = kind == FailureKind::HostAccessAccountTaken ? said.section(QLatin1Char(' '), 2, 2) : label;
        throw StateError(kind, label + QStringLiteral(" failed: ") + said, {argument}, said);
    }
    co_return result;
}

QCoro::Task<> HostStepRunner::undo(QString label, QString script, bool powershell)
{
    try {
        if (powershell)
            co_await this->powershell(label, std::move(script));
        else
            co_await root(label, std::move(script));
    } catch (const std::exception &failure) {
        // Stays set for the life of the runner, so undoneAll() covers all its rollback actions.
        // The exception ends here, which lets the caller go on to its next one.
        _undoFailed = true;
        _log.record(RemoteProvisionStep::failed(label + QStringLiteral(" warning"), QString::fromUtf8(failure.what())));
    }
}

QCoro::Task<bool> HostStepRunner::alive()
{
    // The client hears of a dropped connection a moment after the channel's end. (A probe
    // would not tell: the client opens a spare connection for a session the server refuses.)
    co_await QCoro::sleepFor(std::chrono::milliseconds(300));
    co_return _client->isConnected();
}

QCoro::Task<RemoteCommandResult> HostStepRunner::probe(QString command)
{
    co_return co_await remote_command::run(*_client, std::move(command), {}, _timeoutMs);
}

std::optional<QString> HostStepRunner::printed(const RemoteCommandResult &result, const QString &name)
{
    std::optional<QString> value;
    for (const QString &line : result.stdout.split(QLatin1Char('\n'))) {
        // The "=" keeps a name from matching a longer one that starts with it. For TARVEX_EXPIRE
        // the line "TARVEX_EXPIRE=20000" gives "20000".
        if (line.startsWith(name + QLatin1Char('=')))
            value = line.mid(name.size() + 1).trimmed();
    }
    return value;
}

std::optional<QString> HostStepRunner::previous(const RemoteCommandResult &result)
{
    const std::optional<QString> value = printed(result, QStringLiteral("TARVEX_PREVIOUS"));
    if (!value)
        return std::nullopt;
    if (*value == QLatin1String("-"))
        return QString();
    // For example "b2xkCg==" decodes to "old" plus a newline and gives "old"; just one final
    // newline is dropped.
    QString text = QString::fromUtf8(QByteArray::fromBase64(value->toLatin1()));
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

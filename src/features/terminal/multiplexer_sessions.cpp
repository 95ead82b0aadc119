/*
 * Runs tmux on a connected SSH host and turns its exit codes and text into session records,
 * channels or a StateError. list, attach and kill are coroutines that check the connection first
 * and then choose the command form by the host's system. list asks in two steps, whether tmux
 * exists and then which sessions it has. attach and kill hand names that carry a driver id to the
 * agent service and address other sessions through tmux itself. Nothing is remembered between
 * calls, so each one works from the client and session it is given.
 */
#include "features/terminal/multiplexer_sessions.h"

#include "core/errors.h"
#include "features/terminal/agent_service.h"
#include "ssh/ssh_client.h"
#include "core/shell_quote.h"
#include "core/failure_kind.h"

namespace {

// Both the -F format in list and the split in parseList use this text, so the two stay in step as
// long as they share the constant.
const QString kSeparator = QStringLiteral("__TARVEX_TMUX_SEP__");
const QString kNotInstalled = QStringLiteral("Tmux not installed, please install.");

// An unknown system counts as not Windows and gets the POSIX shell commands. The test ignores case
// and looks for a part of the text, so "Windows Server" matches too.
bool isWindowsHost(const std::optional<QString> &remoteOs)
{
    return remoteOs.value_or(QString()).toLower().contains(QLatin1String("windows"));
}

// Called from coroutines, so the exception reaches whoever awaits the task, and no command has
// been sent by then.
void requireConnected(SshClient *client)
{
    if (!client || !client->isConnected())
        throw StateError(FailureKind::TerminalSshNotReady, QStringLiteral("SSH connection is not ready."));
}

// tmux takes a bare name as a prefix or pattern too; "=" asks for this session only.
QString exactTarget(const QString &name)
{
    // The "=" is added before quoting so that it and the name form one shell argument.
    return shellQuote(QLatin1Char('=') + name);
}

} // namespace

QString TmuxSessionInfo::subtitle() const
{
    // Joining a list puts the dash only between parts that exist: windows "3", attached "0" and no
    // created time give "3 windows", and a record with none of them gives an empty text.
    QStringList parts;
    if (!windows.isEmpty())
        parts << windows + QStringLiteral(" windows");
    if (!attached.isEmpty() && attached != QLatin1String("0"))
        parts << QStringLiteral("attached");
    if (!created.isEmpty())
        parts << created;
    return parts.join(QStringLiteral(" - "));
}

QString MultiplexerSessions::tmuxCommand(const QString &command, const std::optional<QString> &remoteOs)
{
    // tmux refuses to attach from inside another session, which it detects by the TMUX variable;
    // removing it lets the command work even where the remote environment sets it.
    return isWindowsHost(remoteOs) ? command : QStringLiteral("env -u TMUX ") + command;
}

bool MultiplexerSessions::isNoServerOutput(const QString &text)
{
    // The phrases below are written in lower case to fit this copy. "error connecting to" counts
    // only together with the socket path and the missing file, so a refused permission on the
    // socket stays an error.
    const QString lower = text.toLower();
    // "server exited unexpectedly": the server went without answering, as it does for a
    // moment after its last session was killed.
    return lower.contains(QLatin1String("no server running"))
           || lower.contains(QLatin1String("server exited unexpectedly"))
           || (lower.contains(QLatin1String("error connecting to")) && lower.contains(QLatin1String("/tmp/tmux-"))
               && lower.contains(QLatin1String("no such file or directory")));
}

QList<TmuxSessionInfo> MultiplexerSessions::parseList(const QString &output)
{
    QList<TmuxSessionInfo> sessions;
    // Splitting an empty text still yields one empty line; the name check below drops it. value()
    // gives an empty text for a field past the end, so a short line becomes a record with gaps
    // instead of failing.
    for (const QString &line : output.trimmed().split(QLatin1Char('\n'))) {
        const QStringList fields = line.split(kSeparator);
        TmuxSessionInfo info{fields.value(0), fields.value(1), fields.value(2), fields.value(3)};
        if (!info.name.trimmed().isEmpty())
            sessions.append(info);
    }
    return sessions;
}

std::optional<QString> MultiplexerSessions::agentSessionId(const QString &name)
{
    if (!name.startsWith(QLatin1String("trvx-")))
        return std::nullopt;
    // 5 is the length of "trvx-". A name with the prefix but no valid id gives none and is then
    // handled as a plain tmux session.
    const QString id = name.mid(5);
    return AgentService::isValidSessionId(id) ? std::optional<QString>(id) : std::nullopt;
}

QCoro::Task<QList<TmuxSessionInfo>> MultiplexerSessions::list(SshClient *client, std::optional<QString> remoteOs)
{
    requireConnected(client);
    // Only the exit code of this probe is used: zero means tmux was found, and any other code is
    // reported as not installed.
    const QString presence = isWindowsHost(remoteOs)
        ? QStringLiteral("powershell -NoProfile -Command \"if (Get-Command tmux -ErrorAction SilentlyContinue) "
                         "{ exit 0 } else { exit 127 }\"")
        : QStringLiteral("command -v tmux >/dev/null 2>&1");
    const SshExecResult check = co_await client->exec(presence);
    if (check.exitCode != 0)
        throw StateError(FailureKind::TmuxNotInstalled, kNotInstalled);
    // tmux 3 left "session_created_string" empty; "t:" formats the time there.
    const QString format = QStringLiteral("'#{session_name}%1#{session_windows}%1#{session_attached}%1"
                                          "#{session_created_string}#{t:session_created}'")
                               .arg(kSeparator);
    // The two creation fields in the format have no separator between them, so whichever one tmux
    // fills lands in the fourth field.
    const SshExecResult result =
        co_await client->exec(tmuxCommand(QStringLiteral("tmux list-sessions -F ") + format, remoteOs));
    const QString output = QString::fromUtf8(result.standardOutput).trimmed();
    const QString error = QString::fromUtf8(result.standardError).trimmed();
    if (result.exitCode == 0)
        co_return output.isEmpty() ? QList<TmuxSessionInfo>() : parseList(output);
    // tmux exits with an error when it has no server, so this case must be taken out before the
    // throws below. Both streams are searched for the message.
    if (isNoServerOutput(error) || isNoServerOutput(output))
        co_return {};
    // The probe may succeed and the command still not be found, so the shells' own messages are
    // matched here, case included.
    for (const char *missing : {"not found", "command not found", "not recognized", "CommandNotFoundException",
                                "ObjectNotFound"}) {
        if (error.contains(QLatin1String(missing)) || output.contains(QLatin1String(missing)))
            throw StateError(FailureKind::TmuxNotInstalled, kNotInstalled);
    }
    throw StateError(FailureKind::TmuxListFailed, error.isEmpty() ? QStringLiteral("Unable to list tmux sessions.") : error, {}, error);
}

QCoro::Task<SshChannel *> MultiplexerSessions::attach(SshClient *client, TmuxSessionInfo session,
                                                      std::optional<QString> remoteOs, int cols, int rows)
{
    requireConnected(client);
    // The driver's sessions are attached by id alone; neither the tmux command nor the host's
    // system plays a part.
    if (const auto id = agentSessionId(session.name)) {
        SshChannel *channel = co_await _agent.attachSession(client, *id, cols, rows);
        co_return channel;
    }
    const QString command = tmuxCommand(QStringLiteral("tmux attach-session -t ") + exactTarget(session.name), remoteOs);
    SshChannel *channel = co_await client->openCommand(command, QStringLiteral("xterm-256color"), cols, rows);
    co_return channel;
}

QCoro::Task<> MultiplexerSessions::kill(SshClient *client, TmuxSessionInfo session, std::optional<QString> remoteOs)
{
    requireConnected(client);
    if (const auto id = agentSessionId(session.name)) {
        co_await _agent.destroySession(client, *id);
        co_return;
    }
    const SshExecResult result =
        co_await client->exec(tmuxCommand(QStringLiteral("tmux kill-session -t ") + exactTarget(session.name), remoteOs));
    // Unlike list, this makes no exception for a missing server: any nonzero exit is reported,
    // with tmux's own error text if there is one.
    if (result.exitCode != 0) {
        const QString error = QString::fromUtf8(result.standardError).trimmed();
        throw StateError(FailureKind::TmuxDeleteFailed, error.isEmpty() ? QStringLiteral("Unable to delete tmux session.") : error, {},
                         error);
    }
}

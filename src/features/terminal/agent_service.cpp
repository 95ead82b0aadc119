/*
 * Prepares hosts for lasting terminal sessions and runs the remote commands that make, join and
 * end them. The answer to uname picks the way: tmux directly, the uploaded agent, or nothing.
 * ensureAgent starts one detached prepare per cache key, and its callers wait for
 * preparationEnded; createSession, attachSession and destroySession look up the host kind
 * themselves and do not check that a preparation took place. The client can be deleted during any
 * wait, so it is held in a QPointer and checked again before use.
 */
#include "features/terminal/agent_service.h"

#include "core/async.h"
#include "core/error_sink.h"
#include "core/errors.h"
#include "ssh/sftp_channel.h"
#include "ssh/ssh_channel.h"
#include "ssh/ssh_client.h"
#include "ssh/ssh_error.h"
#include "core/shell_quote.h"
#include "core/failure_kind.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

const QString kAgentArea = QStringLiteral("terminal");
// Goes into command lines unquoted, because the shell would not expand a quoted tilde.
const QString kAgent = QStringLiteral("~/.tarvex/agent");
// Relative to the home folder, where the SFTP server starts (on Windows too, whose SFTP
// paths differ from Git Bash's).
const QString kAgentUploadPath = QStringLiteral(".tarvex/agent");

// With TMUX set, tmux takes itself to be nested in another session and refuses to attach, so the
// variable is dropped for each call.
QString tmux(const QString &arguments)
{
    return QStringLiteral("env -u TMUX tmux ") + arguments;
}

// "MINGW64_NT-10.0 x86_64" becomes "mingw64_nt-10.0" and "x86_64"; empty output gives an empty
// list, so callers check the size before indexing.
QStringList unameParts(const QString &output)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return output.trimmed().toLower().split(blanks, Qt::SkipEmptyParts);
}

bool isWindows(const QString &os)
{
    return os.contains(QLatin1String("windows")) || os.contains(QLatin1String("mingw"));
}

// A passed limit has two forms: the TimeoutError that run throws for the shared deadline, and an
// SshError of the Timeout kind.
bool timedOut(const std::exception &failure)
{
    const auto *ssh = dynamic_cast<const SshError *>(&failure);
    return dynamic_cast<const TimeoutError *>(&failure) || (ssh && ssh->kind() == SshError::Timeout);
}

// The agent says its multiplexer is missing (it is there itself).
bool multiplexerMissing(const SshExecResult &result)
{
    return QString::fromUtf8(result.standardError).contains(QLatin1String("psmux not found"));
}

} // namespace

AgentService::AgentService(ErrorSink &errors, AssetReader assets, QObject *parent)
    : QObject(parent), _errors(errors), _assets(std::move(assets))
{
}

AgentService::~AgentService() = default;

bool AgentService::isValidSessionId(const QString &sessionId)
{
    static const QRegularExpression valid(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    return valid.match(sessionId).hasMatch();
}

AgentService::HostKind AgentService::hostKindOf(const QString &unameOutput)
{
    const QStringList parts = unameParts(unameOutput);
    if (parts.size() < 2)
        return HostKind::Unsupported;
    if (parts[0] == QLatin1String("linux") || parts[0] == QLatin1String("darwin"))
        return HostKind::Tmux;
    return isWindows(parts[0]) ? HostKind::Agent : HostKind::Unsupported;
}

std::optional<QString> AgentService::agentAssetFor(const QString &unameOutput)
{
    const QStringList parts = unameParts(unameOutput);
    if (parts.size() < 2 || !isWindows(parts[0]))
        return std::nullopt;
    QString arch;
    if (parts[1] == QLatin1String("x86_64") || parts[1] == QLatin1String("amd64"))
        arch = QStringLiteral("amd64");
    else if (parts[1] == QLatin1String("aarch64") || parts[1] == QLatin1String("arm64"))
        arch = QStringLiteral("arm64");
    else
        return std::nullopt;
    return QStringLiteral("tarvex-agent-windows-%1.exe").arg(arch);
}

QString AgentService::sessionCommand(HostKind kind, const QString &action, const QString &sessionId)
{
    if (kind == HostKind::Agent)
        return kAgent + QLatin1Char(' ') + action + QLatin1Char(' ') + shellQuote(sessionId);
    const QString name = QStringLiteral("trvx-") + sessionId;
    // "=" makes tmux take the name exactly, never as the prefix of a longer one.
    const QString target = shellQuote(QLatin1Char('=') + name);
    // Options and panes take the session as "=<name>:".
    const QString paneTarget = shellQuote(QLatin1Char('=') + name + QLatin1Char(':'));
    // The || makes creation repeatable: an existing session ends the line with success, and
    // new-session runs only when has-session fails.
    if (action == QLatin1String("create")) {
        QString options;
        // The escaped semicolon reaches tmux as its own command separator, so the options belong
        // to the new-session call, and a session that was already there is left as it is.
        for (const char *option : {"status off", "prefix None", "prefix2 None", "mouse off"})
            options += QStringLiteral(" \\; set-option -t %1 %2").arg(paneTarget, QLatin1String(option));
        return tmux(QStringLiteral("has-session -t %1 2>/dev/null || ").arg(target))
               + tmux(QStringLiteral("new-session -d -s %1").arg(shellQuote(name))) + options;
    }
    // A missing session ends the command with exit code 1 before anything is printed. The exec at
    // the end puts the tmux client in the shell's place, so the channel's command ends with it.
    if (action == QLatin1String("attach")) {
        // The history first, then a clear screen, then the live client, as the agent does.
        // tmux's client flushes the terminal's untransmitted output as it starts: the
        // history gets a moment to reach the connection first.
        return tmux(QStringLiteral("has-session -t %1 2>/dev/null || exit 1; ").arg(target))
               + tmux(QStringLiteral("capture-pane -p -e -S - -t %1 2>/dev/null; ").arg(paneTarget))
               + QStringLiteral("printf '\\033[2J\\033[H'; sleep 0.1 2>/dev/null; exec ")
               + tmux(QStringLiteral("attach-session -t %1").arg(target));
    }
    return tmux(QStringLiteral("kill-session -t %1").arg(target));
}

// Throws before anything is sent when the client is not connected or the deadline has passed. A
// nonzero exit code is no error here; callers read it from the result.
QCoro::Task<SshExecResult> AgentService::run(QPointer<SshClient> client, QString command,
                                             std::shared_ptr<QDeadlineTimer> deadline, int limitMs)
{
    if (!client || !client->isConnected())
        throw StateError(FailureKind::TerminalSshNotReady, QStringLiteral("SSH connection is not ready."));
    SshExecOptions options;
    options.timeoutMs = limitMs;
    if (deadline) {
        const qint64 left = deadline->remainingTime();
        if (left <= 0)
            throw TimeoutError(FailureKind::TerminalSetupTooLong, QStringLiteral("Setting up the session took too long."));
        // The smaller limit wins: with 6000 ms left of a preparation, a 10000 ms command gets
        // 6000; with 15000 left it keeps its 10000.
        options.timeoutMs = static_cast<int>(std::min<qint64>(limitMs, left));
    }
    co_return co_await client->exec(command, options);
}

QCoro::Task<QString> AgentService::uname(QPointer<SshClient> client, std::shared_ptr<QDeadlineTimer> deadline)
{
    if (client && _unames.contains(client.data()))
        co_return _unames.value(client.data());
    const SshExecResult result = co_await run(client, QStringLiteral("uname -s -m"), deadline);
    // A failed command is remembered too, as an empty string, which hostKindOf reads as
    // Unsupported for as long as this client lives.
    const QString output = result.exitCode == 0 ? QString::fromUtf8(result.standardOutput).trimmed() : QString();
    if (client && !_unames.contains(client.data())) {
        // The plain pointer is only a key and is not dereferenced. The entry must go with the
        // client: a later one allocated at the same address would otherwise get the old host's
        // answer.
        const SshClient *key = client.data();
        connect(client.data(), &QObject::destroyed, this, [this, key] { _unames.remove(key); });
        _unames.insert(key, output);
    }
    co_return output;
}

QCoro::Task<AgentService::HostKind> AgentService::hostKind(SshClient *client)
{
    const QString output = co_await uname(client);
    co_return hostKindOf(output);
}

bool AgentService::pingAnswered(const SshExecResult &ping)
{
    if (ping.exitCode != 0)
        return false;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(ping.standardOutput.trimmed(), &error);
    if (!document.isObject()) {
        const FormatError failure(QStringLiteral("The session agent's health check answered no JSON object."));
        _errors.report(failure, kAgentArea, QStringLiteral("agent.parsePingResponse"));
        return false;
    }
    return document.object().value(QStringLiteral("status")).toString() == QLatin1String("ok");
}

// Callers that join a running preparation share its result, and their own askInstall is dropped:
// only the first caller's prompt can be shown.
QCoro::Task<bool> AgentService::ensureAgent(SshClient *client, QString cacheKey, InstallPrompt askInstall)
{
    std::shared_ptr<Preparation> preparation = _inFlight.value(cacheKey);
    if (!preparation) {
        preparation = std::make_shared<Preparation>();
        // Inserted before prepare is called, since QCoro tasks run at once up to their first
        // suspension: prepare may already finish and remove its entry, and a later insert would
        // put it back for good.
        _inFlight.insert(cacheKey, preparation);
        detach(prepare(client, cacheKey, std::move(askInstall), preparation), kAgentArea, QStringLiteral("agent.ensure"));
    }
    // A preparation that ended within the call above has already emitted its signal, so waiting
    // for it would miss the end.
    if (preparation->result)
        co_return *preparation->result;
    const FirstOutcome<bool>::Arm arm = [this, preparation](QObject *context, FirstOutcome<bool>::Settle settle) {
        // The signal fires for every cache key; looking at this preparation's own result, not at
        // the signal's arguments, lets the ends of others pass.
        connect(this, &AgentService::preparationEnded, context, [preparation, settle](const QString &, bool) {
            if (preparation->result)
                settle(*preparation->result);
        });
    };
    const bool ready = co_await FirstOutcome<bool>(arm, -1, false);
    co_return ready;
}

QCoro::Task<> AgentService::prepare(QPointer<SshClient> client, QString cacheKey, InstallPrompt askInstall,
                                    std::shared_ptr<Preparation> preparation)
{
    bool ready = false;
    const auto deadline = std::make_shared<QDeadlineTimer>(kPreparationLimitMs);
    try {
        const QString platform = co_await uname(client, deadline);
        const HostKind kind = hostKindOf(platform);
        if (kind == HostKind::Tmux) {
            const SshExecResult check = co_await run(client, QStringLiteral("command -v tmux >/dev/null 2>&1"), deadline);
            ready = check.exitCode == 0;
        } else if (kind == HostKind::Agent) {
            ready = co_await prepareAgent(client, std::move(askInstall), deadline);
        }
    } catch (const std::exception &failure) {
        _errors.report(failure, kAgentArea,
                       timedOut(failure) ? QStringLiteral("agent.ensure.timeout") : QStringLiteral("agent.ensure"),
                       {{QStringLiteral("cache_key"), cacheKey}});
    }
    // The entry goes first, so a listener that calls ensureAgent again starts a fresh preparation;
    // the result is set before the signal, because the waiting callers read it when they wake.
    if (_inFlight.value(cacheKey) == preparation)
        _inFlight.remove(cacheKey);
    preparation->result = ready;
    emit preparationEnded(cacheKey, ready);
}

// Works in up to three rounds, each judged by a ping: the agent as it stands, after an upload, and
// after installing the multiplexer. It stops at the first good answer.
QCoro::Task<bool> AgentService::prepareAgent(QPointer<SshClient> client, InstallPrompt askInstall,
                                             std::shared_ptr<QDeadlineTimer> deadline)
{
    SshExecResult ping = co_await run(client, kAgent + QStringLiteral(" ping"), deadline);
    if (pingAnswered(ping))
        co_return true;
    // A ping that names psmux as missing shows that the agent itself runs, so the upload is
    // skipped. Any other bad answer leads to a new upload.
    if (!multiplexerMissing(ping)) {
        const std::optional<QString> asset = agentAssetFor(co_await uname(client, deadline));
        if (!asset)
            co_return false;
        co_await run(client, QStringLiteral("mkdir -p ~/.tarvex"), deadline);
        try {
            co_await upload(client, *asset);
        } catch (const std::exception &failure) {
            _errors.report(failure, kAgentArea, QStringLiteral("agent.upload"));
            co_return false;
        }
        co_await run(client, QStringLiteral("chmod +x ") + kAgent, deadline);
        ping = co_await run(client, kAgent + QStringLiteral(" ping"), deadline);
        if (pingAnswered(ping))
            co_return true;
        if (!multiplexerMissing(ping))
            co_return false;
    }
    // The agent installs its multiplexer only when the user agrees.
    bool agreed = false;
    if (askInstall)
        agreed = co_await askInstall();
    if (!agreed)
        co_return false;
    // Runs outside the shared deadline, under the longer install limit. Its exit code is not read;
    // the ping below decides.
    co_await run(client, kAgent + QStringLiteral(" install-tmux"), nullptr, kInstallLimitMs);
    // The user's answer and the installation may have used up the deadline, and run would then
    // throw before sending the ping, so it starts over with the full 20000 ms.
    deadline->setRemainingTime(kPreparationLimitMs);
    ping = co_await run(client, kAgent + QStringLiteral(" ping"), deadline);
    co_return pingAnswered(ping);
}

QCoro::Task<> AgentService::upload(QPointer<SshClient> client, QString assetName)
{
    const std::optional<QByteArray> bytes = _assets ? _assets(assetName) : std::nullopt;
    if (!bytes)
        throw StateError(FailureKind::SessionAgentMissing,
                         QStringLiteral("This app carries no session agent for the host (%1).").arg(assetName), {assetName});
    if (!client)
        throw StateError(FailureKind::TerminalSshNotReady, QStringLiteral("SSH connection is not ready."));
    QPointer<SftpChannel> sftp = co_await client->openSftp();
    // The failure is held back until the channel is deleted and then thrown again, so the channel
    // is released on success and failure alike.
    std::exception_ptr failure;
    try {
        co_await sftp->write(kAgentUploadPath, 0, *bytes, true);
    } catch (...) {
        failure = std::current_exception();
    }
    delete sftp.data();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<bool> AgentService::createSession(SshClient *client, QString sessionId)
{
    // Made before the first wait: afterwards the raw pointer may dangle, while this one turns null
    // and makes run throw.
    const QPointer<SshClient> guarded(client);
    if (!isValidSessionId(sessionId))
        co_return false;
    const HostKind kind = co_await hostKind(client);
    if (kind == HostKind::Unsupported)
        co_return false;
    const SshExecResult result = co_await run(guarded, sessionCommand(kind, QStringLiteral("create"), sessionId));
    co_return result.exitCode == 0;
}

QCoro::Task<SshChannel *> AgentService::attachSession(SshClient *client, QString sessionId, int cols, int rows)
{
    const QPointer<SshClient> guarded(client);
    if (!isValidSessionId(sessionId))
        throw StateError(FailureKind::CloudInvalidResponse, QStringLiteral("Invalid session id."));
    const HostKind kind = co_await hostKind(client);
    if (kind == HostKind::Unsupported)
        throw StateError(FailureKind::SessionsNotKeptOnHost, QStringLiteral("Sessions cannot be kept on this host."));
    // openCommand is called without the check that run makes, so the client is tested here after
    // the wait.
    if (!guarded)
        throw StateError(FailureKind::TerminalSshNotReady, QStringLiteral("SSH connection is not ready."));
    SshChannel *channel = co_await guarded->openCommand(sessionCommand(kind, QStringLiteral("attach"), sessionId),
                                                        QStringLiteral("xterm-256color"), cols, rows);
    co_return channel;
}

QCoro::Task<> AgentService::destroySession(SshClient *client, QString sessionId)
{
    const QPointer<SshClient> guarded(client);
    if (!isValidSessionId(sessionId))
        co_return;
    const HostKind kind = co_await hostKind(client);
    if (kind != HostKind::Unsupported)
        co_await run(guarded, sessionCommand(kind, QStringLiteral("destroy"), sessionId));
}

void AgentService::registerLiveSession(const QString &sessionId, SshClient *client)
{
    _liveClients.insert(sessionId, client);
}

QCoro::Task<> AgentService::destroyIfLive(QString sessionId)
{
    if (!_liveClients.contains(sessionId))
        co_return;
    // Taking the entry out makes a second call for the same id return at once, even while the
    // first still waits for the host.
    const QPointer<SshClient> client = _liveClients.take(sessionId);
    _destroying.insert(sessionId);
    try {
        co_await destroySession(client, sessionId);
    } catch (const std::exception &failure) {
        _errors.report(failure, kAgentArea, QStringLiteral("agent.destroyIfLive"),
                       {{QStringLiteral("session_id_present"), !sessionId.isEmpty()}});
    }
    _destroying.remove(sessionId);
    if (!client)
        co_return;
    client->close();
    // A view disposed meanwhile handed its client over (see SshTerminalConnection).
    if (client->parent() == this)
        client->deleteLater();
}

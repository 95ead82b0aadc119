/*
 * Takes one terminal tab's SSH session from its credentials through login and shell to its end.
 * start, updateTab and retry all lead to tryConnect, which lets one attempt run at a time;
 * connectSsh logs in, openSession makes the channel, and bind routes the channel's output into
 * feedOutput. _bindVersion ties these together: it rises whenever a channel is bound or given up,
 * and a signal carrying an older number is ignored. Typed input goes through write and its hook,
 * while writeChecked and writeAnswers go past that hook.
 */
#include "features/terminal/ssh_terminal_connection.h"

#include "core/error_sink.h"
#include "core/failure_kind.h"
#include "l10n/localization_scope.h"
#include "host_keys/known_hosts_service.h"
#include "cloud/log_service.h"
#include "ssh/ssh_channel.h"
#include "ssh/ssh_client.h"
#include "ssh/ssh_types.h"
#include "features/terminal/terminal_session.h"
#include "features/terminal/terminal_trace.h"
#include "l10n/failure_text.h"

namespace {

const QString kTerminalArea = QStringLiteral("terminal");
// Coalesces a drag of the window edge into one window-change request.
constexpr int kResizeDebounceMs = 80;

// Refuses the key without a prompter. The guard is asked again after the wait, because the view
// may have gone while the question was open, and a late yes must not count.
QCoro::Task<bool> guardedPrompt(TaskScope::Guard guard, HostKeyPrompter prompter, HostKeyPrompt prompt)
{
    if (guard.cancelled() || !prompter)
        co_return false;
    const bool accepted = co_await prompter(prompt);
    co_return accepted && !guard.cancelled();
}

// A broken connection's words from libssh follow "The connection was closed: " alone, so
// the sentence names the closing once; other reasons are their own sentence.
QString closedConnectionText(const SshError &reason)
{
    if (reason.failureKind() == FailureKind::SshConnectionLost && !reason.failureDetail().isEmpty())
        return l10n().connectionClosedWithReason(reason.failureDetail());
    return failureText(reason);
}

// The server's banner as terminal lines: its text only (control characters of a peer
// could drive the terminal), each line ended with CR LF.
QByteArray bannerLines(const QString &banner)
{
    QString text;
    for (const QChar c : banner) {
        const char16_t u = c.unicode();
        // ESC, CR, DEL and the range 0x80 to 0x9f fall through both tests and are dropped. "a",
        // ESC, "[31m", LF, "b" becomes "a[31m", CR LF, "b", CR LF: the rest of a colour sequence
        // stays as harmless letters, and a banner that already uses CR LF does not get a doubled
        // CR.
        if (u == '\n')
            text += QStringLiteral("\r\n");
        else if (u == '\t' || (u >= 0x20 && u != 0x7f && !(u >= 0x80 && u < 0xa0)))
            text += c;
    }
    if (!text.endsWith(QStringLiteral("\r\n")))
        text += QStringLiteral("\r\n");
    return text.toUtf8();
}

} // namespace

SshTerminalConnection::SshTerminalConnection(const TerminalTab &tab, Dependencies dependencies, QObject *parent)
    : TerminalTransport(parent),
      _tab(tab),
      _d(std::move(dependencies)),
      _session(new TerminalSession(80, 24, _d.scrollback, this))
{
    // The status is kept as a function rather than a string, so it can be worded again in another
    // language; the label is captured by value and does not follow _tab.
    _statusText = [label = _tab.host.label] { return l10n().connectingToHost(label); };
    _resizeTimer.setSingleShot(true);
    _resizeTimer.setInterval(kResizeDebounceMs);
    connect(&_resizeTimer, &QTimer::timeout, this, &SshTerminalConnection::applyPendingSize);
    _credentialsTimer.setSingleShot(true);
    connect(&_credentialsTimer, &QTimer::timeout, this, [this] {
        // A timeout that finds credentials or an open session has nothing to report.
        if (_tab.credentials || _initialized)
            return;
        _credentialsWaitOver = true;
        _statusText = [] { return l10n().connectionDetailsLoading(); };
        emit stateChanged();
    });
    _session->setTransport(this);
}

SshTerminalConnection::~SshTerminalConnection()
{
    // The order matters: waiting coroutines are cancelled first, the audit is sent while the tab
    // data is whole, and the version rises before the channel closes, so its finished signal
    // cannot count as a session end.
    _tasks.cancel();
    auditClosed(QStringLiteral("Terminal closed."));
    ++_bindVersion;
    if (_channel)
        _channel->close();
    closeClient();
}

void SshTerminalConnection::start()
{
    // For an SSH tab just one of these two has an effect: the wait does nothing when the
    // credentials are there, and tryConnect returns at once when they are not.
    scheduleCredentialsWait();
    _tasks.start(tryConnect(), kTerminalArea, QStringLiteral("terminal.tryConnect"));
}

void SshTerminalConnection::updateTab(const TerminalTab &tab)
{
    // Both comparisons need the old record, so they come before _tab is overwritten.
    const bool credentialsChanged = tab.credentials != _tab.credentials;
    const bool arrived = !_tab.credentials && tab.credentials;
    _tab = tab;
    if (arrived) {
        _credentialsTimer.stop();
        // Cleared so that credentials lost later get a full wait of their own;
        // scheduleCredentialsWait does nothing while this is set.
        _credentialsWaitOver = false;
    } else if (!tab.credentials) {
        // Starting a running QTimer restarts it, so the wait counts from the latest update without
        // credentials.
        scheduleCredentialsWait();
    }
    emit stateChanged();
    if (!_initialized && credentialsChanged && _tab.credentials)
        _tasks.start(tryConnect(), kTerminalArea, QStringLiteral("terminal.tryConnect"));
}

void SshTerminalConnection::retry()
{
    // Raised before the close, so the old channel's last output and its end are ignored instead of
    // marking the new attempt as disconnected.
    ++_bindVersion;
    if (_channel)
        _channel->close();
    _channel.clear();
    closeClient();
    _initialized = false;
    _errorText.reset();
    setStatus(Status::Connecting, [label = _tab.host.label] { return l10n().connectingToHost(label); });
    _tasks.start(tryConnect(), kTerminalArea, QStringLiteral("terminal.tryConnect"));
}

SshClient *SshTerminalConnection::client() const
{
    return _client && _client->isConnected() ? _client : nullptr;
}

void SshTerminalConnection::replaceChannel(SshChannel *channel)
{
    const QPointer<SshChannel> old = _channel;
    // The channel is expected to have been opened at the terminal's present size; resize then
    // sends nothing until the grid really changes.
    _appliedSize = std::pair(_terminalCols, _terminalRows);
    // The new channel is bound before the old one closes. The other way round, the old one's
    // finished signal would still carry the current version and end the session.
    bind(channel);
    if (old && old != channel)
        old->close();
}

void SshTerminalConnection::scheduleCredentialsWait()
{
    if (_tab.type != QLatin1String("ssh") || _tab.credentials || _credentialsWaitOver)
        return;
    _credentialsTimer.start(_d.credentialsWaitMs);
}

QCoro::Task<> SshTerminalConnection::tryConnect()
{
    // Callers may start this freely: it returns when a session is open, an attempt is running, the
    // tab is not an SSH tab or the credentials are missing.
    if (_initialized || _inFlight || _tab.type != QLatin1String("ssh") || !_tab.credentials)
        co_return;
    const TaskScope::Guard guard = _tasks.guard();
    _inFlight = true;
    // The credentials are passed by value, so an updateTab during the login cannot change them
    // under the attempt.
    const bool connected = co_await guard(connectSsh(*_tab.credentials));
    _inFlight = false;
    if (connected) {
        _initialized = true;
        // Unlike _initialized, this stays set through a retry.
        _connectedOnce = true;
    }
    emit stateChanged();
}

QCoro::Task<bool> SshTerminalConnection::connectSsh(SshCredentials credentials)
{
    const TaskScope::Guard guard = _tasks.guard();
    SshConnectOptions options = credentials.toConnectOptions();
    options.timeoutMs = _d.connectTimeoutMs;
    const QString where = options.host + QLatin1Char(':') + QString::number(options.port);
    setStatus(Status::Connecting, [where] { return l10n().connectingToHost(where); });
    // A client left from a failed attempt goes before a new one is made.
    closeClient();
    _client = new SshClient(this);
    // Tracks the client across the waits below: closeClient may drop it meanwhile, and the pointer
    // then turns null instead of dangling.
    const QPointer<SshClient> client = _client;
    qCDebug(lcTerminalTrace).noquote() << "connecting" << _tab.tabId << where;
    try {
        const SshClient::HostKeyCheck check = knownHostsCheck(
            _d.knownHosts, options.host, options.port,
            [guard, prompter = _d.prompter](HostKeyPrompt prompt) { return guardedPrompt(guard, prompter, prompt); });
        // Must come before connectToHost, which is given the same options.
        preferTrustedHostKey(_d.knownHosts, options);
        co_await guard(client->connectToHost(options, check, _d.loginPrompter));
        if (!client)
            co_return false;
        qCDebug(lcTerminalTrace).noquote() << "logged in" << _tab.tabId;
        // Legal notices the server shows before the login come before the shell, as
        // OpenSSH prints them.
        if (!client->banner().isEmpty())
            feedOutput(bannerLines(client->banner()));
        SshChannel *channel = co_await guard(openSession(client, guard));
        if (!client || !channel)
            co_return false;
        qCDebug(lcTerminalTrace).noquote() << "shell open" << _tab.tabId << _terminalCols << 'x' << _terminalRows;
        if (!channel->hasPty())
            feedOutput((l10n().sshShellWithoutTerminal() + QStringLiteral("\r\n")).toUtf8());
        _appliedSize = std::pair(_terminalCols, _terminalRows);
        // Connected is set before bind, because sessionEnded ignores an end in any other status; a
        // shell that exits at once is still noticed.
        setStatus(Status::Connected, [label = _tab.host.label] { return l10n().connectedToHost(label); });
        if (_d.log)
            _d.log->ssh(QStringLiteral("Connected"), _tab.host.label + QStringLiteral(" (") + options.username
                                                         + QLatin1Char('@') + where + QLatin1Char(')'));
        auditOpened();
        bind(channel);
        // Connected after bind, so the captured version is the one bind has just given out.
        connect(client.data(), &SshClient::disconnected, this, [this, version = _bindVersion](const SshError &reason) {
            sessionEnded(version, closedConnectionText(reason));
        });
        co_return true;
    } catch (const std::exception &failure) {
        // A connection ended because its view went is nobody's failure.
        if (guard.cancelled())
            co_return false;
        reportFailure(failure, kTerminalArea, QStringLiteral("terminal.connectSsh"), reportContext());
        if (_d.log)
            _d.log->error(QStringLiteral("[SSH] Connection failed"), _tab.host.label + QStringLiteral(": ") + errorMessage(failure));
        const QString message = failureText(failure);
        _errorText = message;
        setStatus(Status::Error, [message] { return l10n().terminalErrorStatus(message); });
        // Written into the terminal as well as the status. The leading CR LF puts it on a line of
        // its own below whatever was printed before.
        feedOutput((QStringLiteral("\r\n") + l10n().terminalConnectionFailedLine(message) + QStringLiteral("\r\n")).toUtf8());
        co_return false;
    }
}

// The tab's multiplexer session when the agent can keep one, else a login shell; both
// in a PTY of the terminal's size. Null when the connection went meanwhile.
QCoro::Task<SshChannel *> SshTerminalConnection::openSession(SshClient *client, TaskScope::Guard guard)
{
    // A copy, since updateTab may replace _tab during the waits below.
    const std::optional<QString> sessionId = _tab.sessionId;
    if (_d.useMultiplexer && _d.agent) {
        setStatus(Status::Connecting, [] { return l10n().settingUpSession(); });
        const bool ready = co_await guard(_d.agent->ensureAgent(client, QString::number(_tab.host.id), _d.askInstall));
        // An id the agent would refuse gets a plain shell rather than a failed tab.
        if (ready && sessionId && AgentService::isValidSessionId(*sessionId)) {
            setStatus(Status::Connecting, [] { return l10n().startingTerminal(); });
            co_await guard(_d.agent->createSession(client, *sessionId));
            SshChannel *attached = co_await guard(_d.agent->attachSession(client, *sessionId, _terminalCols, _terminalRows));
            // closeClient undoes this, either by unregistering the session or by handing the
            // client to the agent.
            _d.agent->registerLiveSession(*sessionId, client);
            co_return attached;
        }
    }
    // Reached without a multiplexer, when the agent is not ready, and when the tab has no session
    // id or one that is not valid.
    SshChannel *shell = co_await client->openShell(QStringLiteral("xterm-256color"), _terminalCols, _terminalRows);
    co_return shell;
}

QVariantMap SshTerminalConnection::reportContext() const
{
    // Holds an id and flags; of the session id it says only whether there is one.
    return {{QStringLiteral("host_id"), _tab.host.id},
            {QStringLiteral("is_private"), _tab.host.isPrivate()},
            {QStringLiteral("connection_type"), _d.useMultiplexer ? QStringLiteral("tmux") : QStringLiteral("openssh")},
            {QStringLiteral("session_id_present"), _tab.sessionId.has_value()}};
}

// Output and the end of a channel count only while it is the bound one: a channel
// replaced by a retry or a reattach writes nothing any more.
void SshTerminalConnection::bind(SshChannel *channel)
{
    // Both handlers below capture this number. With the first channel bound as 1, a retry raises
    // it to 2 and the next bind to 3, so late bytes from the first channel compare 1 with 3 and
    // are dropped.
    const int version = ++_bindVersion;
    _channel = channel;
    // Answers still due to the program before (another tmux client, a dropped shell) would
    // reach this one as typed keys.
    _session->emulator().programChanged();
    // The pause may have been set while no channel was bound or on the one before, so it is
    // applied to each new channel.
    channel->setOutputPaused(_outputPaused);
    connect(channel, &TerminalTransport::output, this, [this, version, first = true](const QByteArray &bytes) mutable {
        if (version != _bindVersion)
            return;
        if (first)
            qCDebug(lcTerminalTrace).noquote() << "first output" << _tab.tabId << bytes.size() << "bytes";
        first = false;
        feedOutput(bytes);
    });
    connect(channel, &TerminalTransport::finished, this, [this, version, channel] {
        // Zero is a reported exit status too; only a negative value falls through to the general
        // text.
        const int status = channel->exitStatus();
        if (status >= 0) {
            sessionEnded(version, l10n().sessionClosedWithStatus(QString::number(status)));
            return;
        }
        // A dropped connection has said why before it ends its channels, and that stands.
        sessionEnded(version, l10n().sessionEnded());
    });
}

void SshTerminalConnection::sessionEnded(int version, const QString &why)
{
    // The first report wins: it moves the status to Disconnected, so the finished signal that
    // follows a dropped connection cannot overwrite the reason.
    if (version != _bindVersion || _status != Status::Connected)
        return;
    if (_d.log)
        _d.log->ssh(QStringLiteral("Disconnected"), _tab.host.label);
    auditClosed(QStringLiteral("Session ended."));
    _errorText = why;
    setStatus(Status::Disconnected, [] { return l10n().disconnected(); });
}

void SshTerminalConnection::feedOutput(const QByteArray &bytes)
{
    // The hook sees the text before the output signal is sent, so its listeners are up to date
    // when the session draws the same bytes.
    if (_d.hooks.recordOutput)
        _d.hooks.recordOutput(QString::fromUtf8(bytes));
    emit output(bytes);
}

void SshTerminalConnection::setStatus(Status status, std::function<QString()> text)
{
    _status = status;
    _statusText = std::move(text);
    // Sent even when the status is the same, since the text may differ, as with the steps of one
    // connect.
    emit stateChanged();
}

void SshTerminalConnection::closeClient()
{
    if (!_client)
        return;
    // _client is cleared and the signals are cut before anything closes, so client() already
    // answers null and the closing is not reported back as a lost connection.
    SshClient *client = _client;
    _client = nullptr;
    client->disconnect(this);
    if (_d.agent && _tab.sessionId) {
        // The tab is being closed: the agent ends its multiplexer session with this
        // client and closes it then, so the client goes to the agent, not away.
        if (_d.agent->isDestroyingSession(*_tab.sessionId)) {
            // The client is a child of this connection and would be destroyed with it; the new
            // parent keeps it alive for the agent.
            client->setParent(_d.agent);
            return;
        }
        _d.agent->unregisterLiveSession(*_tab.sessionId);
    }
    client->close();
    // Deleted on a later event loop turn, because this may run while code of the client is still
    // on the stack.
    client->deleteLater();
}

void SshTerminalConnection::write(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    // A missing hook lets everything through; a refusal drops the whole chunk.
    if (_d.hooks.allowInput && !_d.hooks.allowInput(bytes))
        return;
    writeChecked(bytes);
}

void SshTerminalConnection::writeChecked(const QByteArray &bytes)
{
    // Without a channel the bytes are dropped, not queued for the next one.
    if (_channel)
        _channel->write(bytes);
}

void SshTerminalConnection::writeAnswers(const QByteArray &bytes)
{
    // A cursor report such as ESC [5;10R passes; an answer with a CR or LF anywhere is dropped
    // whole, not trimmed.
    if (bytes.contains('\r') || bytes.contains('\n'))
        return;
    writeChecked(bytes);
}

void SshTerminalConnection::resize(int cols, int rows)
{
    if (cols <= 0 || rows <= 0)
        return;
    _terminalCols = cols;
    _terminalRows = rows;
    // Back at the size the host already has, the pending change is cancelled: 80x24 to 100x24 and
    // back within 80 ms sends nothing.
    if (_appliedSize == std::pair(cols, rows)) {
        _pendingSize.reset();
        _resizeTimer.stop();
        return;
    }
    _pendingSize = std::pair(cols, rows);
    // Each new size restarts the timer, so only the size that held for the full interval is sent.
    _resizeTimer.start();
}

void SshTerminalConnection::applyPendingSize()
{
    if (!_pendingSize || _pendingSize == _appliedSize)
        return;
    _appliedSize = _pendingSize;
    _pendingSize.reset();
    if (_channel)
        _channel->resize(_appliedSize->first, _appliedSize->second);
}

void SshTerminalConnection::setOutputPaused(bool paused)
{
    _outputPaused = paused;
    if (_channel)
        _channel->setOutputPaused(paused);
}

void SshTerminalConnection::auditOpened()
{
    if (_auditOpenedSent)
        return;
    // Never reset, so one connection object reports one opening, however many retries follow.
    _auditOpenedSent = true;
    if (_d.hooks.audit)
        _d.hooks.audit(_tab.host, QStringLiteral("terminal_opened"), QStringLiteral("SSH terminal opened"),
                       {{QStringLiteral("session_id"), _tab.sessionId.value_or(QString())}}, QStringLiteral("info"));
}

void SshTerminalConnection::auditClosed(const QString &reason)
{
    // A closing is reported only after an opening and only once, so the destructor adds nothing
    // after a session that had already ended.
    if (!_auditOpenedSent || _auditClosedSent)
        return;
    _auditClosedSent = true;
    if (_d.hooks.audit)
        _d.hooks.audit(_tab.host, QStringLiteral("terminal_disconnected"), QStringLiteral("SSH terminal disconnected"),
                       {{QStringLiteral("session_id"), _tab.sessionId.value_or(QString())},
                        {QStringLiteral("reason"), reason}},
                       QStringLiteral("info"));
}

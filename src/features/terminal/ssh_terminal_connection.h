#pragma once

#include "core/task_scope.h"
#include "features/terminal/terminal_tab.h"
#include "features/terminal/agent_service.h"
#include "host_keys/host_key_trust.h"
#include "core/terminal_transport.h"

#include <QPointer>
#include <QTimer>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

class KnownHostsService;
class LogService;
class SshChannel;
class SshClient;
class TerminalSession;

// The SSH connection of one terminal tab: it waits for the tab's credentials, connects
// (the host key checked against the device's known hosts before any credential goes
// out), opens a shell with a PTY (or attaches the tab's session kept in the host's
// multiplexer) and binds it to the tab's terminal session. It is the session's
// transport, so every keystroke and paste passes its input path (shared host rules,
// the transcript) and every size change its debounce before the host sees them.
class SshTerminalConnection : public TerminalTransport {
    Q_OBJECT
public:
    enum class Status { Connecting, Connected, Error, Disconnected };

    // What the services around the terminal do with its traffic; each may be empty.
    struct Hooks {
        // Sees every chunk of input before the host does (shared-host rules, the
        // transcript); false drops it.
        std::function<bool(const QByteArray &bytes)> allowInput;
        std::function<void(const QString &text)> recordOutput;
        // The runtime audit of shared hosts (event type, message, metadata, status).
        std::function<void(const Host &host, const QString &eventType, const QString &message,
                           const QVariantMap &metadata, const QString &status)>
            audit;
    };

    struct Dependencies {
        KnownHostsService &knownHosts;
        HostKeyPrompter prompter;
        // The cloud's event log; may be null (tests).
        LogService *log = nullptr;
        Hooks hooks = {};
        int scrollback = 5000;
        // The limit of the TCP connection, the handshake and each login step.
        int connectTimeoutMs = 20000;
        // How long an SSH tab waits for its credentials before it says so.
        int credentialsWaitMs = 8000;
        // With useMultiplexer the tab's session is kept in the host's multiplexer by the
        // agent, so a reconnect finds it again; otherwise (or when the host cannot keep
        // one) a plain login shell.
        AgentService *agent = nullptr;
        bool useMultiplexer = false;
        AgentService::InstallPrompt askInstall = {};
        // Asks the server's login questions (a one-time code); none fails such a login.
        SshClient::LoginPrompter loginPrompter = {};
    };

    SshTerminalConnection(const TerminalTab &tab, Dependencies dependencies, QObject *parent = nullptr);
    ~SshTerminalConnection() override;

    TerminalSession &session() { return *_session; }
    const TerminalTab &tab() const { return _tab; }
    Status status() const { return _status; }
    // In the language shown now: built again when it changes.
    QString statusText() const { return _statusText(); }
    const std::optional<QString> &errorText() const { return _errorText; }
    // A session was open once since the last retry.
    bool initialized() const { return _initialized; }
    // A session was open at some time: a failed retry still offers another.
    bool connectedOnce() const { return _connectedOnce; }
    bool credentialsWaitOver() const { return _credentialsWaitOver; }
    bool connecting() const { return _inFlight; }
    // The terminal's grid, the size of every PTY opened.
    int columns() const { return _terminalCols; }
    int rows() const { return _terminalRows; }

    // The first attempt (when the tab has its credentials) and the credentials wait.
    void start();
    // The tab record changed. A connection that is not up is tried again only when the
    // credentials changed, so a rename never replays a wrong password.
    void updateTab(const TerminalTab &tab);
    // Ends the session and the client and connects anew.
    void retry();
    // The open client, for the session menu; null before a connection or after its end.
    SshClient *client() const;
    // Another session of the same client takes the terminal (a multiplexer attach): the
    // old channel can no longer write and is closed.
    void replaceChannel(SshChannel *channel);

    // The session's transport: the input path, the PTY size, flow control.
    void write(const QByteArray &bytes) override;
    // Bytes that passed their own checks (a snippet run): straight to the host.
    void writeChecked(const QByteArray &bytes);
    // Straight to the host, past the input path: an answer is no typed line. One that
    // would end a line is dropped, so output cannot type a command through a query.
    void writeAnswers(const QByteArray &bytes) override;
    void resize(int cols, int rows) override;
    void setOutputPaused(bool paused) override;

signals:
    void stateChanged();

private:
    QCoro::Task<> tryConnect();
    QCoro::Task<bool> connectSsh(SshCredentials credentials);
    void bind(SshChannel *channel);
    // The server ended the session: `why` says how (its exit status or the connection's end).
    void sessionEnded(int version, const QString &why);
    void feedOutput(const QByteArray &bytes);
    void setStatus(Status status, std::function<QString()> text);
    void closeClient();
    QCoro::Task<SshChannel *> openSession(SshClient *client, TaskScope::Guard guard);
    void scheduleCredentialsWait();
    void applyPendingSize();
    void auditOpened();
    void auditClosed(const QString &reason);
    QVariantMap reportContext() const;

    TerminalTab _tab;
    Dependencies _d;
    TerminalSession *_session;
    SshClient *_client = nullptr;
    QPointer<SshChannel> _channel;
    Status _status = Status::Connecting;
    std::function<QString()> _statusText;
    std::optional<QString> _errorText;
    bool _initialized = false;
    bool _connectedOnce = false;
    bool _inFlight = false;
    bool _credentialsWaitOver = false;
    bool _auditOpenedSent = false;
    bool _auditClosedSent = false;
    bool _outputPaused = false;
    int _bindVersion = 0;
    int _terminalCols = 80;
    int _terminalRows = 24;
    std::optional<std::pair<int, int>> _appliedSize;
    std::optional<std::pair<int, int>> _pendingSize;
    QTimer _resizeTimer;
    QTimer _credentialsTimer;
    // Last: its tasks see the connection gone before any other member goes.
    TaskScope _tasks;
};

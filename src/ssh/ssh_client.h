#pragma once

#include "core/connection_worker.h"
#include "core/task_scope.h"
#include "ssh/ssh_error.h"
#include "ssh/ssh_types.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class SftpChannel;
class SshAbort;
class SshChannel;
class SshWorker;

// An SSH-2 client for the UI thread: one connection, run by an SshWorker on a thread of
// its own, so nothing here blocks. Every operation is a task that ends with the
// worker's answer or throws SshError. The client owns its connection: destroying it (or
// `close`) cuts the socket, fails what is still waiting, and ends the thread on the
// shared thread pool, never on the caller's.
class SshClient : public QObject {
    Q_OBJECT
public:
    // Asked after the key exchange, before any credential is sent; true trusts the key.
    using HostKeyCheck = std::function<QCoro::Task<bool>(SshHostKey)>;

    explicit SshClient(QObject *parent = nullptr);
    ~SshClient() override;

    // Answers one round of the server's login questions, in order; none cancels the login.
    using LoginPrompter = std::function<QCoro::Task<std::optional<QStringList>>(SshLoginPrompt)>;

    // Connects, asks `check` about the host key and logs in with the methods the server
    // lists (the key, the password, keyboard-interactive; after a partial success the
    // next), all within the options' limit. Questions the saved password does not
    // answer go to `prompter` (without one they fail the login). A refused key fails
    // with "Hostkey verification failed"; a check that throws refuses the key and passes
    // its failure on. When the server closed the connection while the user was asked
    // about the key, it connects once more.
    QCoro::Task<> connectToHost(SshConnectOptions options, HostKeyCheck check, LoginPrompter prompter = {});
    // The server's pre-login banner (empty when it sent none).
    const QString &banner() const { return _banner; }
    // The key the server presented (empty before connectToHost has seen it).
    const SshHostKey &hostKey() const { return _hostKey; }
    bool isConnected() const { return _connected; }

    // exec, openShell, openCommand and openSftp each open a session channel. A server that
    // refuses a further one on this connection (tinysshd allows one per connection) gets
    // another connection for that work, with the same login and host key; the refusal is
    // reported as "ssh.sessionChannelRefused". The channels returned are children of this
    // client or of that connection, which ends with its channel.
    QCoro::Task<SshExecResult> exec(QString command, SshExecOptions options = {});
    QCoro::Task<SshChannel *> openShell(QString term, int cols, int rows);
    // Runs the command in a PTY; its channel is the terminal's transport, as a shell's is.
    QCoro::Task<SshChannel *> openCommand(QString command, QString term, int cols, int rows);
    // A direct-tcpip channel to host:port joined to a connected TCP socket (taken over
    // now, closed on failure) on the connection's own thread: `early` goes to the channel
    // and `socketFirst` to the socket before anything else, then bytes flow both ways
    // until either side ends. The channel's `finished` tells when; its `output` stays
    // silent. Fails with Timeout when the server has not opened the channel within
    // timeoutMs.
    QCoro::Task<SshChannel *> openDirectRelay(int fd, QByteArray early, QByteArray socketFirst, QString host, int port,
        QString originHost, int originPort, int timeoutMs);
    // Asks the server to listen ("tcpip-forward"); port 0 lets it choose. Returns the
    // bound port; each connection to it arrives as forwardedConnection.
    QCoro::Task<int> listenRemote(QString address, int port);
    // The same, but each connection is joined on the connection's thread to a new TCP
    // connection to localHost:localPort; one that cannot be made is relayFailed.
    QCoro::Task<int> listenRemoteRelay(QString address, int port, QString localHost, int localPort);
    // Keep-alive requests every intervalMs; one left unanswered ends the connection
    // (disconnected).
    void setKeepAlive(int intervalMs);
    QCoro::Task<> cancelRemoteListen(QString address, int port);
    QCoro::Task<SftpChannel *> openSftp();

    // Ends the connection now; what is waiting fails with "Connection closed.".
    void close();

    // For the channel handles of this client.
    ConnectionWorker<SshWorker> *worker() const { return _worker.get(); }
    // Posts a command with a new request id and waits for its answer, at most timeoutMs
    // (kNoLimit: a bulk transfer, which lasts as long as its file needs); past that it
    // fails with Timeout. A command that opens a channel answers with the SshChannel,
    // adopted on arrival (it may have ended already).
    QCoro::Task<QVariant> request(std::function<void(quint64 id)> post, int timeoutMs, bool opensChannel = false);
    static constexpr int kNoLimit = -1;
    // The limit of one step of the connection: the connect options' timeout.
    int stepLimitMs() const { return _options.timeoutMs; }

signals:
    void forwardedConnection(SshChannel *channel, int boundPort, QString originHost, int originPort);
    void relayFailed(int boundPort, QString message);
    // The connection broke (not sent for close or destruction).
    void disconnected(SshError reason);

private:
    struct Reply {
        bool ok = false;
        QVariant value;
        std::optional<SshError> error;
        bool timedOut = false;
    };
    void settle(quint64 id, Reply reply);
    QCoro::Task<> connectOnce(SshConnectOptions options, HostKeyCheck check, LoginPrompter prompter, bool &askedUser);
    // A login step: its time-out ends the connection.
    QCoro::Task<QVariant> loginRequest(std::function<void(quint64)> post, int limitMs);
    SshChannel *adoptChannel(int channelId);
    // The server's refusal of a further session channel on this connection, when `error`,
    // met opening one, is that (a refused channel, or a connection the server ended with
    // its session); else none.
    std::optional<SshError> furtherSessionRefusal(const SshError &error) const;
    // Another connection with this one's login and host key, a child of this client, for
    // work this connection's server refused a session channel for.
    QCoro::Task<SshClient *> spareConnection(SshError refusal);
    // What opening a session channel gave: the worker's answer, or, when the server refused
    // a further session on this connection, a spare connection to open it on instead.
    struct SessionOpening {
        QVariant answer;
        SshClient *spare = nullptr;
    };
    // Posts a session channel's request and counts the session; a refusal of a further
    // one brings the spare connection.
    QCoro::Task<SessionOpening> openSession(std::function<void(quint64)> post, int timeoutMs, bool opensChannel);

    std::shared_ptr<SshAbort> _abort;
    std::unique_ptr<ConnectionWorker<SshWorker>> _worker;
    QHash<quint64, std::function<void(Reply)>> _pending;
    QHash<int, QPointer<SshChannel>> _channels;
    QSet<quint64> _channelRequests;
    SshHostKey _hostKey;
    // What connectToHost was given: its limit is each step's, and a spare connection's login.
    SshConnectOptions _options;
    LoginPrompter _prompter;
    // Session channels opened on this connection.
    int _sessions = 0;
    // Why the server ended this connection while no channel was open. Kept whatever `_sessions`
    // says then: the session's own answer resumes its waiter a turn later, so the end can be
    // seen before the session is counted.
    QString _endedIdle;
    QString _banner;
    quint64 _nextRequest = 1;
    bool _connected = false;
    TaskScope _tasks;
};

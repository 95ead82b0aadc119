#pragma once

#include "ssh/ssh_error.h"
#include "ssh/ssh_types.h"

#include <QList>

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QObject>
#include <QVariant>
#include <libssh/libssh.h>
#include <libssh/callbacks.h>
#include <functional>
#include <memory>
#include <optional>

class QSocketNotifier;
class QTimer;
class SftpSession;
struct SftpOutcome;
class SftpTransfer;
class SshAbort;

// One SFTP request that is not a bulk transfer.
struct SftpCommand {
    enum Op { List, Stat, Lstat, SetStat, MakeDirectory, RemoveDirectory, Remove, Rename, PosixRename, RealPath };
    Op op = Stat;
    QString path;
    QString target;
    SftpSetAttributes attributes;
};

// One SSH connection and all its channels, on the thread of a ConnectionWorker (libssh
// must never see a session from two threads). Commands carry a request id and end in
// exactly one `succeeded` or `failed` with that id; channel traffic and the end of the
// connection are events. Incoming data is read when the socket becomes readable and
// after every command (a blocking step may have buffered data for other channels).
class SshWorker : public QObject {
    Q_OBJECT
public:
    explicit SshWorker(std::shared_ptr<SshAbort> abort);
    ~SshWorker() override;

    // Connects and completes the key exchange; succeeds with the SshHostKey. Nothing
    // is authenticated until answerHostKey accepts it.
    void connectToHost(quint64 id, SshConnectOptions options);
    // Refused: fails with "Hostkey verification failed". Accepted: logs in with the
    // methods the server lists (the key, the password, keyboard-interactive) within one
    // limit; succeeds with an SshLoginStep: logged in, or questions for the user.
    void answerHostKey(quint64 id, bool accepted);
    // The user's answers to the step's questions (or none: cancelled); succeeds with the
    // next SshLoginStep.
    void answerLogin(quint64 id, QStringList answers, bool cancelled);

    // Succeeds with an SshExecResult once the command's channel has closed.
    void exec(quint64 id, QString command, SshExecOptions options);
    // Nobody waits for the request any more: a command still running is sent TERM and
    // its channel closed, without an answer.
    void cancel(quint64 id);
    // These succeed with the new channel's id (an int). openCommand runs the command in
    // a PTY (the login shell when empty) and keeps it open as a terminal channel.
    void openCommand(quint64 id, QString command, QString term, int cols, int rows);
    // Does not hold the thread while the server answers (its target may take long to
    // refuse); fails with Timeout when the channel is not open within timeoutMs. With a
    // relayFd (owned from now on, closed on failure) the channel is joined to that
    // socket the moment it opens (see relaySocket).
    void openDirectTcpip(quint64 id, QString host, int port, QString originHost, int originPort, int timeoutMs,
        int relayFd, QByteArray early, QByteArray socketFirst);
    // Succeeds with the bound port. Without a relayHost connections to it arrive as
    // forwardAccepted; with one each is connected to relayHost:relayPort here and relayed
    // (a failed connection is relayFailed).
    void listenRemote(quint64 id, QString address, int port, QString relayHost, int relayPort);
    void cancelRemoteListen(quint64 id, QString address, int port);

    void writeChannel(int channelId, QByteArray bytes);
    void resizeChannel(int channelId, int cols, int rows);
    void pauseChannel(int channelId, bool paused);
    void closeChannel(int channelId);

    // Sends a keep-alive request every intervalMs; a server that leaves one unanswered
    // for the connection's time limit counts as gone.
    void setKeepAlive(int intervalMs);

    // Succeeds with {"id": the SFTP session's id, "posixRename": whether the server
    // renames over an existing name atomically}.
    void openSftp(quint64 id);
    void closeSftp(int sftpId);
    // List: QList<SftpEntry> without "." and ".."; Stat, Lstat: SftpEntry; RealPath: QString.
    void sftpCommand(quint64 id, int sftpId, SftpCommand command);
    // Succeed with the bytes the destination holds (qint64); a download into memory with
    // the bytes, into a digest with its lower-case hex text.
    void sftpUpload(quint64 id, int sftpId, SftpUploadRequest request, std::shared_ptr<SftpTransferControl> control);
    void sftpDownload(quint64 id, int sftpId, SftpDownloadRequest request, std::shared_ptr<SftpTransferControl> control);

signals:
    void succeeded(quint64 id, QVariant value);
    // `status`: the SFTP status code of a refused SFTP request, else -1.
    void failed(quint64 id, SshError error);
    // Standard output and standard error of a channel, in arrival order.
    void channelOutput(int channelId, QByteArray bytes);
    // No output follows; exitStatus is -1 when the server sent none.
    void channelClosed(int channelId, int exitStatus);
    void forwardAccepted(int channelId, int boundPort, QString originHost, int originPort);
    void relayFailed(int boundPort, QString message);
    // `idle`: no channel or SFTP session was open when the connection ended. Comes before
    // the ends of the channels the connection took with it.
    void disconnected(SshError reason, bool idle);

private:
    // libssh's hooks of one channel, with what they need to find it again.
    struct ChannelHooks {
        ssh_channel_callbacks_struct callbacks{};
        SshWorker *worker = nullptr;
        int channelId = 0;
    };
    struct Channel {
        ssh_channel handle = nullptr;
        bool paused = false;
        // Set for exec channels: the output is collected and answered as one result.
        quint64 execId = 0;
        SshExecResult result;
        QTimer *deadline = nullptr;
        // libssh hands each packet to these as it reads it (takeChannelData).
        std::shared_ptr<ChannelHooks> hooks;
        // Output taken this turn, handed on as one piece at its end.
        QByteArray output;
        // libssh may hold data the channel did not take (it was paused, or it came
        // before the hooks): read the old way once it may go on.
        bool held = true;
        // A connection of a remote forward relayed on this thread: the client never had it,
        // so its end wakes nobody there.
        bool workerOnly = false;
    };

    // Runs one step of a command and answers its request: the value, or the failure.
    void run(quint64 id, const std::function<QVariant()> &step);
    void requireConnected() const;
    // Data may have come before the channel was added: its first pass reads it.
    int addChannel(ssh_channel handle, quint64 execId = 0);
    // Takes the hooks off and frees the channel (they would outlive it otherwise).
    static void freeChannel(const Channel &channel);
    static int channelDataHook(ssh_session, ssh_channel, void *data, uint32_t len, int isStderr, void *userdata);
    static void channelEndHook(ssh_session, ssh_channel, void *userdata);
    // A packet of the channel: handed on at once (a relay, an exec's result) or kept for
    // the end of the turn; 0 (left with libssh) while the channel is paused.
    int takeChannelData(int channelId, const char *data, uint32_t len, bool isStderr);
    // Hands on what the channels that had packets took and ends those that ended; true
    // when there were any.
    bool dispatchReady(bool &more);
    // Ends the channel when the server has closed it or sent its end and everything before.
    void settleChannel(int channelId, const Channel &channel, bool full);
    ssh_channel openSessionChannel();
    // A login step; the connection closes when it fails.
    SshLoginStep guardedLogin(const std::function<int()> &firstStep);
    SshLoginStep login(int rc);
    // Offers the next method the server lists and has not had; its libssh result.
    int nextMethod();
    // The current keyboard-interactive round: answers what the saved password can, and
    // the rest as a prompt for the user (none when nothing is left).
    std::optional<SshLoginPrompt> readQuestions();
    int sendAnswers();
    int loginStep(const std::function<int()> &call);
    void limitLoginStep();
    // How long one blocking libssh call may take.
    void setStepLimit(qint64 ms);
    [[noreturn]] void throwLoginTimeout() const;
    void watchSocket();
    // libssh writes every packet on its own (each channel write, end and close flushes),
    // and the server wakes for each: what a turn sends is held and goes as one write.
    void holdSends();
    // Also hands the sockets whose close waited for the sends to closeSocketsAside.
    void sendHeld();
    void closeAfterSends();
    void pump();
    // Reads what the channel has; true when it read anything. Sets `more` when it
    // stopped with data left (another pass is queued).
    bool drain(int channelId, Channel &channel, bool &more);
    void finishChannel(int channelId, bool closedByUs);
    struct Relay;
    struct PendingOpen;
    void checkPendingOpens();
    // Joins a connected TCP socket (owned from now on) to a channel: bytes go both ways
    // until both sides have ended (each end is passed on as the other's); `early` goes to the channel first and `socketFirst` to the
    // socket before any channel output. A socket that does not take its bytes pauses
    // only its own channel.
    void relaySocket(int channelId, int fd, const QByteArray &early, const QByteArray &socketFirst);
    // Connects a forwarded connection to its local target without waiting on it: a
    // target whose listen queue is full answers only after a SYN retry (a second or more),
    // and no other connection of the session may wait for that. The channel pauses until then.
    void connectRelay(int channelId, int boundPort, const QString &host, int port);
    // The accepted connections' connects, after the acceptances went out: a connect costs
    // about as much as the rest of a connection's work, and the server waits for those.
    void connectAcceptedRelays();
    void finishRelayConnect(int channelId, bool timedOut);
    void dropRelayConnect(int channelId);
    // Hands channel output to the channel's socket; false when the socket is full (the
    // rest waits and the channel pauses).
    bool relayOutput(int channelId, Channel &channel, const QByteArray &bytes);
    void relayRead(int channelId);
    void relayWrite(int channelId);
    // Adds, changes or takes out the socket's entry in the relays' epoll set (made on first use).
    void watchRelaySocket(int channelId, int fd, uint32_t &watched, uint32_t events);
    void setRelayReading(int channelId, Relay &relay, bool reading);
    void setRelayWriting(int channelId, Relay &relay, bool writing);
    // Serves every ready relay socket; false when none was ready.
    bool takeRelayEvents();
    // One turn of the relays: every ready socket, then one pump.
    void serveRelays();
    // The server sent the channel's end: the socket stops being written to.
    void relayChannelEnded(int channelId);
    void resumeRelays();
    void endRelay(int channelId);
    // The channel is gone: its socket closes now, or after what it still has to take.
    void releaseRelay(int channelId, bool closedByUs);
    // Every relay socket and channel still opening, at the end of the session.
    void closeRelays();
    void sendKeepAlive();
    // libssh's messages: forwarded connections are accepted as they arrive (and taken on by
    // acceptForwards), everything else gets libssh's default answer.
    static int messageHook(ssh_session, ssh_message message, void *userdata);
    // Takes on the forwarded connections accepted since (joins them to their targets or
    // hands them out); whether there were any.
    bool acceptForwards();
    void dropConnection(const SshError &reason);
    // The connection broke under a call; libssh's words are the detail.
    SshError connectionLost() const;
    void throwHandshakeTimeout(const SshConnectOptions &options) const;
    void closeSession();
    struct SftpGroup {
        std::shared_ptr<SftpSession> main;
        // Extra sessions of the same connection for striped uploads, opened on first use.
        QList<std::shared_ptr<SftpSession>> helpers;
        quint64 openRequest = 0;
    };
    std::shared_ptr<SftpSession> openSftpSession();
    void endSftpSession(SftpSession &session, const QString &reason);
    SftpGroup *sftpGroup(quint64 id, int sftpId);
    bool drainSftp(SftpSession &session, bool &more);
    // The session ended before the server's VERSION: its open request fails with the reason.
    void failSftpOpen(const SftpSession &session, const SshError &reason);
    void runTransfer(quint64 id, const std::shared_ptr<SftpTransfer> &transfer);
    void answer(quint64 id, const SftpOutcome &outcome);
    // Throws the session's failure: `prefix` and libssh's words (the detail) make the message.
    [[noreturn]] void throwSessionError(int kind, FailureKind failure, const QString &prefix, const QStringList &args = {}) const;

public:
    // The libssh log callback's target (thread-local in libssh 0.10, set per connect).
    void logLine(int priority, const char *text);

private:
    std::shared_ptr<SshAbort> _abort;
    ssh_session _session = nullptr;
    ssh_key _identity = nullptr;
    SshConnectOptions _options;
    QString _negotiatedHostKey;
    bool _authenticated = false;
    struct Login {
        bool started = false;
        // Server time the login has used (waiting for the user does not count).
        qint64 spentMs = 0;
        bool keyTried = false;
        bool passwordSpent = false;
        bool interactiveTried = false;
        // The answers in flight are a person's, and how many of theirs were refused.
        bool personAnswered = false;
        int personRefusals = 0;
        // Something was offered to the server.
        bool offered = false;
        // A secret was refused outright (not a partial success that asks for more).
        bool refused = false;
        // The round's answers, and which of them the user gives.
        QList<QByteArray> answers;
        QList<int> open;
        QString banner;
    };
    Login _login;
    QElapsedTimer _loginClock;
    QSocketNotifier *_notifier = nullptr;
    QHash<int, Channel> _channels;
    // Channels whose hooks ran since the last dispatch.
    QSet<int> _ready;
    // The session's socket as the one source libssh polls: one read a round for all channels.
    ssh_event _event = nullptr;
    QHash<int, SftpGroup> _sftp;
    QHash<quint64, std::shared_ptr<SftpTransfer>> _transfers;
    QByteArray _sftpBuffer;
    QList<int> _listenPorts;
    // Bound port -> where its connections are relayed ("host", port).
    QHash<int, QPair<QString, int>> _relayTargets;
    QByteArray _readBuffer;
    QHash<int, std::shared_ptr<Relay>> _relays;
    struct RelayConnect;
    QHash<int, std::shared_ptr<RelayConnect>> _relayConnects;
    QList<std::shared_ptr<PendingOpen>> _pendingOpens;
    struct AcceptedForward {
        ssh_channel handle = nullptr;
        int boundPort = 0;
        QString originHost;
        int originPort = 0;
    };
    QList<AcceptedForward> _accepted;
    struct RelayToConnect {
        int channelId = 0;
        int boundPort = 0;
        QString host;
        int port = 0;
    };
    QList<RelayToConnect> _relaysToConnect;
    int _relayPoll = -1;
    // Started with the relays' epoll set and at each look at it.
    QElapsedTimer _relaysLookedAt;
    // Relay sockets that ended during a turn, closed once its sends are out.
    QList<int> _closeAfterSends;
    QSocketNotifier *_relayPollNotifier = nullptr;
    QTimer *_keepAlive = nullptr;
    int _nextId = 1;
    bool _pumping = false;
    bool _sendsHeld = false;
};

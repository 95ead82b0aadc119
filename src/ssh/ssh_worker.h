#pragma once

#include "ssh/ssh_types.h"

#include <QHash>
#include <QObject>
#include <QVariant>
#include <libssh/libssh.h>
#include <libssh/sftp.h>
#include <functional>
#include <memory>

class QSocketNotifier;
class QTimer;
class SshAbort;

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
    // Refused: fails with "Hostkey verification failed". Accepted: authenticates with
    // the key, then the password; succeeds when logged in.
    void answerHostKey(quint64 id, bool accepted);

    // Succeeds with an SshExecResult once the command's channel has closed.
    void exec(quint64 id, QString command, SshExecOptions options);
    // These succeed with the new channel's id (an int). openCommand runs the command in
    // a PTY (the login shell when empty) and keeps it open as a terminal channel.
    void openCommand(quint64 id, QString command, QString term, int cols, int rows);
    void openDirectTcpip(quint64 id, QString host, int port, QString originHost, int originPort);
    // Succeeds with the bound port; connections to it arrive as forwardAccepted.
    void listenRemote(quint64 id, QString address, int port);
    void cancelRemoteListen(quint64 id, QString address, int port);

    void writeChannel(int channelId, QByteArray bytes);
    void resizeChannel(int channelId, int cols, int rows);
    void pauseChannel(int channelId, bool paused);
    void closeChannel(int channelId);

    // Succeeds with the SFTP session's id (an int).
    void openSftp(quint64 id);
    void closeSftp(int sftpId);
    void sftpList(quint64 id, int sftpId, QString path);      // QList<SftpEntry>
    void sftpStat(quint64 id, int sftpId, QString path);      // SftpEntry
    void sftpRead(quint64 id, int sftpId, QString path, qint64 offset, qint64 length); // QByteArray
    void sftpWrite(quint64 id, int sftpId, QString path, qint64 offset, QByteArray bytes, bool truncate);
    void sftpMakeDirectory(quint64 id, int sftpId, QString path);
    void sftpRemove(quint64 id, int sftpId, QString path, bool directory);
    void sftpRename(quint64 id, int sftpId, QString from, QString to);

signals:
    void succeeded(quint64 id, QVariant value);
    void failed(quint64 id, int kind, QString message);
    // Standard output and standard error of a channel, in arrival order.
    void channelOutput(int channelId, QByteArray bytes);
    // No output follows; exitStatus is -1 when the server sent none.
    void channelClosed(int channelId, int exitStatus);
    void forwardAccepted(int channelId, int boundPort, QString originHost, int originPort);
    void disconnected(QString message);

private:
    struct Channel {
        ssh_channel handle = nullptr;
        bool paused = false;
        // Set for exec channels: the output is collected and answered as one result.
        quint64 execId = 0;
        SshExecResult result;
        QTimer *deadline = nullptr;
    };

    // Runs one step of a command and answers its request: the value, or the failure.
    void run(quint64 id, const std::function<QVariant()> &step);
    void requireConnected() const;
    int addChannel(ssh_channel handle, quint64 execId = 0);
    ssh_channel openSessionChannel();
    void authenticate();
    void watchSocket();
    void pump();
    // Reads what the channel has; true when it read anything. Sets `more` when it
    // stopped with data left (another pass is queued).
    bool drain(int channelId, Channel &channel, bool &more);
    void finishChannel(int channelId, bool closedByUs);
    void acceptForwards();
    void dropConnection(const QString &message);
    void closeSession();
    sftp_session sftpById(int sftpId) const;
    [[noreturn]] void throwSessionError(int kind, const QString &prefix) const;
    [[noreturn]] void throwSftpError(sftp_session sftp, const QString &path) const;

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
    QSocketNotifier *_notifier = nullptr;
    QHash<int, Channel> _channels;
    QHash<int, sftp_session> _sftp;
    QList<int> _listenPorts;
    QByteArray _readBuffer;
    int _nextId = 1;
    bool _pumping = false;
};

#pragma once

#include "inventory/host_credentials.h"
#include "features/sftp/sftp_preferences.h"
#include "ssh/ssh_types.h"
#include "core/task_scope.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

#include "ssh/sftp_channel.h"
#include "ssh/ssh_client.h"

class KnownHostsService;

// What the SFTP host-key dialog shows for a key the browser's own trust store does not
// trust yet (new, or changed from the stored one).
struct SftpHostKeyQuestion {
    QString trustKey; // "host:port"
    QString algorithm;
    QString fingerprint;                // MD5, "aa:bb:..."
    QString sha256;                     // "SHA256:..."
    std::optional<QString> previous;    // the stored MD5 fingerprint
    bool changed = false;
    QString tab; // the title of the tab that asks
};

// The SFTP browser's own connection to one host: an SSH connection and one SFTP session,
// the trust store of the browser (keys pinned by MD5 and SHA-256) kept in step with the
// device's SSH trust store when one is given (one question per host key, not one per
// store), a keep-alive every 30 s
// that reconnects only when the connection itself failed, and reconnects that never run
// two at once (a second request waits for the running one).
class SftpConnection : public QObject {
    Q_OBJECT
public:
    using HostKeyDialog = std::function<QCoro::Task<bool>(SftpHostKeyQuestion)>;

    SftpConnection(SftpPreferences &preferences, SshCredentials credentials, HostKeyDialog dialog,
        KnownHostsService *knownHosts = nullptr, QObject *parent = nullptr);
    ~SftpConnection() override;

    // "host:port" of the credentials.
    QString trustKey() const;
    // The session, or none while not connected; replaced by every reconnect.
    SftpChannel *channel() const { return _channel.data(); }
    // Opens the connection; throws SshError with the reason.
    QCoro::Task<> connect();
    // Closes and opens again; waits for a reconnect already running instead of starting
    // another. Never throws: the failure is kept in lastError().
    QCoro::Task<> reconnect();
    QString lastError() const { return _lastError; }
    // The keep-alive asks for the attributes of this folder.
    std::function<QString()> keepAlivePath;
    // Asks the user the server's login questions (none: such a login fails).
    SshClient::LoginPrompter askLogin;
    void close();

    static constexpr int kKeepAliveMs = 30000;
    // Every 30 s in the app; tests shorten it.
    void setKeepAliveInterval(int ms) { _keepAlive.setInterval(ms); }

signals:
    void connected();
    void reconnectFinished();

private:
    QCoro::Task<bool> checkHostKey(SshHostKey key);
    QCoro::Task<> keepAlive();

    SftpPreferences &_preferences;
    SshCredentials _credentials;
    HostKeyDialog _dialog;
    KnownHostsService *_knownHosts;
    std::unique_ptr<SshClient> _client;
    QPointer<SftpChannel> _channel;
    QTimer _keepAlive;
    QString _lastError;
    bool _reconnecting = false;
    bool _keepAliveRunning = false;
    TaskScope _tasks;
};

/*
 * Keeps one SSH client and its SFTP channel alive for the browser. connect() replaces whatever was
 * open, has the server's key checked on the way and starts a timer once the channel is up. Each
 * tick runs keepAlive(), which probes the server and calls reconnect() when the connection is
 * lost. As every step can suspend, a task scope and a comparison of the client pointer tell a
 * resumed coroutine whether its connection is still the current one.
 */
#include "features/sftp/sftp_connection.h"

#include "core/errors.h"
#include "features/sftp/sftp_transfer_queue.h"
#include "host_keys/host_key_trust.h"
#include "host_keys/known_hosts_service.h"
#include "l10n/failure_text.h"
#include "ssh/sftp_channel.h"
#include "ssh/ssh_client.h"
#include "ssh/ssh_error.h"

#include <qcoro/qcorosignal.h>

SftpConnection::SftpConnection(SftpPreferences &preferences, SshCredentials credentials, HostKeyDialog dialog,
    KnownHostsService *knownHosts, QObject *parent)
    : QObject(parent), _preferences(preferences), _credentials(std::move(credentials)), _dialog(std::move(dialog)),
      _knownHosts(knownHosts)
{
    // Only the interval is set here; connect() starts the timer.
    _keepAlive.setInterval(kKeepAliveMs);
    QObject::connect(&_keepAlive, &QTimer::timeout, this, [this] { _tasks.start(keepAlive(), QStringLiteral("sftp"), QStringLiteral("sftp.keepAlive")); });
}

SftpConnection::~SftpConnection()
{
    // Before close(): what the closing wakes must already see the connection gone.
    _tasks.cancel();
    close();
}

// The key under which the preferences store a trusted host. Without a port, a host "alpha" gives
// "alpha:22", the same entry as with port 22 set.
QString SftpConnection::trustKey() const
{
    return _credentials.host + QLatin1Char(':') + QString::number(_credentials.port.value_or(22));
}

// The channel goes before the client that opened it. Deleting a null pointer and resetting an
// empty client do nothing, so this may also be called when nothing is open.
void SftpConnection::close()
{
    _keepAlive.stop();
    delete _channel.data();
    _client.reset();
}

// Asks three sources in turn: this feature's own stored keys, the known-hosts service, then the
// user. A yes from either of the last two is stored, so the next connection with that key ends at
// the first check.
QCoro::Task<bool> SftpConnection::checkHostKey(SshHostKey key)
{
    const std::optional<SftpTrustedKey> stored = _preferences.trustedKey(trustKey());
    // Trusted only when both digests match; an entry stored without its SHA-256 is asked
    // about again, as if new.
    if (stored && stored->md5 == key.md5Fingerprint && stored->sha256 == key.sha256Fingerprint)
        co_return true;
    // A key the user already trusted for a terminal or a host test needs no second question;
    // one the device's store knows as changed is asked about as changed.
    const QString host = _credentials.host;
    const int port = _credentials.port.value_or(22);
    const KnownHostVerdict verdict = _knownHosts
        ? _knownHosts->verify(host, port, key.algorithm, key.md5Fingerprint, key.sha256Fingerprint)
        : KnownHostVerdict::Unknown;
    if (verdict == KnownHostVerdict::Trusted) {
        _preferences.trust(trustKey(), SftpTrustedKey{key.md5Fingerprint, key.sha256Fingerprint});
        co_return true;
    }
    // With nobody to ask, an unknown or changed key is refused.
    if (!_dialog)
        co_return false;
    SftpHostKeyQuestion question;
    question.trustKey = trustKey();
    question.algorithm = key.algorithm;
    question.fingerprint = key.md5Fingerprint;
    question.sha256 = key.sha256Fingerprint;
    // The fingerprint from the own store takes precedence; the known-hosts entry is used only when
    // there is none.
    if (stored)
        question.previous = stored->md5;
    else if (verdict == KnownHostVerdict::Changed)
        question.previous = _knownHosts->find(host, port)->fingerprint;
    // A stored entry with the same MD5 and no SHA-256 is asked about but not as changed, unless
    // the known-hosts service says so. The same MD5 with a different, non-empty SHA-256 does count
    // as changed.
    question.changed = verdict == KnownHostVerdict::Changed
        || (stored && (stored->md5 != key.md5Fingerprint || (!stored->sha256.isEmpty() && stored->sha256 != key.sha256Fingerprint)));
    const TaskScope::Guard guard = _tasks.guard();
    const bool trusted = co_await guard(_dialog(question));
    if (!trusted)
        co_return false;
    _preferences.trust(trustKey(), SftpTrustedKey{key.md5Fingerprint, key.sha256Fingerprint});
    if (_knownHosts)
        _knownHosts->add(KnownHost{host, port, key.algorithm, key.md5Fingerprint, KnownHostsService::timestampNow(), key.sha256Fingerprint});
    co_return true;
}

QCoro::Task<> SftpConnection::connect()
{
    const TaskScope::Guard guard = _tasks.guard();
    close();
    auto client = std::make_unique<SshClient>();
    // Serves as the mark of this attempt. After each await it is compared with _client, because a
    // close() or another connect() may have replaced the client, and this attempt must then not
    // publish its channel.
    SshClient *raw = client.get();
    _client = std::move(client);
    // The guard is copied into the callback, so a key arriving after cancellation is refused
    // before the connection object is used.
    const SshClient::HostKeyCheck check = [this, guard](SshHostKey key) -> QCoro::Task<bool> {
        if (guard.cancelled())
            co_return false;
        const bool trusted = co_await checkHostKey(key);
        co_return trusted;
    };
    SshConnectOptions options = _credentials.toConnectOptions();
    // The trusted key's type first, so a server that gained a key of another type is not
    // taken for a changed one.
    if (_knownHosts)
        preferTrustedHostKey(*_knownHosts, options);
    co_await raw->connectToHost(options, check, askLogin);
    if (guard.cancelled() || _client.get() != raw)
        throw SshError::closed();
    SftpChannel *channel = co_await raw->openSftp();
    if (guard.cancelled() || _client.get() != raw)
        throw SshError::closed();
    _channel = channel;
    _lastError.clear();
    _keepAlive.start();
    emit connected();
}

// Runs one attempt at a time: a call made during an attempt waits for its signal instead of
// starting another. A failure is not thrown but kept as text in _lastError, so returning does not
// mean being connected.
QCoro::Task<> SftpConnection::reconnect()
{
    const TaskScope::Guard guard = _tasks.guard();
    if (_reconnecting) {
        co_await qCoro(this, &SftpConnection::reconnectFinished);
        co_return;
    }
    _reconnecting = true;
    _keepAlive.stop();
    try {
        co_await guard(connect());
    } catch (const std::exception &error) {
        _lastError = failureText(error);
    }
    // Cleared before the signal, so that a coroutine woken by it can start a new attempt at once.
    _reconnecting = false;
    emit reconnectFinished();
}

// A tick is dropped while an earlier probe is still waiting, during a reconnect or without a
// channel, so slow answers do not pile up probes.
QCoro::Task<> SftpConnection::keepAlive()
{
    if (_keepAliveRunning || _reconnecting || !_channel)
        co_return;
    const TaskScope::Guard guard = _tasks.guard();
    _keepAliveRunning = true;
    bool lost = false;
    try {
        QString path = keepAlivePath ? keepAlivePath() : QString();
        if (path.isEmpty())
            path = QStringLiteral("/");
        co_await guard(_channel->stat(path));
    } catch (const std::exception &error) {
        // A folder that went away or became unreadable is no reason to reconnect.
        lost = sftpConnectionLost(error);
    }
    _keepAliveRunning = false;
    if (lost)
        co_await reconnect();
}

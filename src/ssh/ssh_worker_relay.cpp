// The forwarding commands of SshWorker: channels joined to TCP sockets on the worker's
// thread, so forwarded traffic never passes the UI thread. Sockets are non-blocking; a
// socket that does not take its bytes pauses only its own channel (the server then stops
// at that channel's window), and bytes from a socket go out only as far as the channel's
// window allows, so no write waits for the server. The sockets share one epoll set behind
// one notifier: a turn serves every ready socket and then the session once, and watching
// a socket or not costs no event-loop wake-up (each notifier change does).
#include "ssh/ssh_abort.h"

#include "core/failure_kind.h"
#include "ssh/socket_closer.h"
#include "ssh/ssh_error.h"
#include "ssh/ssh_worker.h"
#include "ssh/tcp_connect.h"

#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <QTimer>
#include <libssh/server.h>
#include <cerrno>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Bytes read from a socket at a time; libssh cuts them into packets of the server's size.
constexpr int kSocketChunk = 256 * 1024;
// A loopback target answers at once or not at all.
constexpr int kLocalConnectMs = 5000;
// Ready sockets taken from the epoll set at a time.
constexpr int kRelayEventsPerWait = 64;

} // namespace

struct SshWorker::PendingOpen {
    ssh_channel handle = nullptr;
    quint64 id = 0;
    QByteArray host;
    int port = 0;
    QByteArray originHost;
    int originPort = 0;
    QDeadlineTimer deadline;
    int relayFd = -1;
    QByteArray early;
    QByteArray socketFirst;
    // Timed out: closed as soon as the server answers.
    bool abandoned = false;
};

struct SshWorker::Relay {
    int fd = -1;
    // What the epoll set watches for (EPOLLIN, EPOLLOUT); 0: not in it.
    uint32_t watched = 0;
    // From the socket, beyond what the channel's window took.
    QByteArray toChannel;
    // From the channel, beyond what the socket took.
    QByteArray toSocket;
    bool socketEnded = false;
    // The server ended the channel's data; the socket's writing half is shut.
    bool channelEof = false;
    // The channel is gone: the socket closes once toSocket is out.
    bool channelEnded = false;
};

void SshWorker::openDirectTcpip(quint64 id, QString host, int port, QString originHost, int originPort, int timeoutMs,
    int relayFd, QByteArray early, QByteArray socketFirst)
{
    try {
        requireConnected();
        auto pending = std::make_shared<PendingOpen>();
        pending->handle = ssh_channel_new(_session);
        if (!pending->handle)
            throwSessionError(SshError::Channel, FailureKind::SshChannelRefused, QStringLiteral("Could not make a channel"));
        pending->id = id;
        pending->host = host.toUtf8();
        pending->port = port;
        pending->originHost = originHost.toUtf8();
        pending->originPort = originPort;
        pending->deadline = QDeadlineTimer(timeoutMs);
        pending->relayFd = relayFd;
        pending->early = early;
        pending->socketFirst = socketFirst;
        _pendingOpens.append(pending);
    } catch (const SshError &error) {
        if (relayFd >= 0)
            ::close(relayFd);
        emit failed(id, error);
        return;
    }
    checkPendingOpens();
    pump();
}

void SshWorker::checkPendingOpens()
{
    if (!_session || !_authenticated)
        return;
    const auto pendings = _pendingOpens;
    for (const auto &pending : pendings) {
        // Non-blocking for this call only: the open is sent once, then each call looks
        // whether the server has answered.
        ssh_set_blocking(_session, 0);
        const int rc = ssh_channel_open_forward(pending->handle, pending->host.constData(), pending->port,
            pending->originHost.constData(), pending->originPort);
        ssh_set_blocking(_session, 1);
        if (rc == SSH_AGAIN) {
            if (!pending->abandoned && pending->deadline.hasExpired()) {
                pending->abandoned = true;
                if (pending->relayFd >= 0)
                    ::close(pending->relayFd);
                const QString target = QString::fromUtf8(pending->host) + QLatin1Char(':') + QString::number(pending->port);
                emit failed(pending->id, SshError(SshError::Timeout, FailureKind::SshForwardTimedOut,
                    QStringLiteral("The server did not open a connection to %1 in time.").arg(target), {target}));
            }
            continue;
        }
        _pendingOpens.removeOne(pending);
        if (pending->abandoned) {
            if (rc == SSH_OK)
                ssh_channel_close(pending->handle);
            ssh_channel_free(pending->handle);
            continue;
        }
        if (rc != SSH_OK) {
            const QString detail = QString::fromUtf8(ssh_get_error(_session));
            ssh_channel_free(pending->handle);
            if (pending->relayFd >= 0)
                ::close(pending->relayFd);
            const QString target = QString::fromUtf8(pending->host) + QLatin1Char(':') + QString::number(pending->port);
            emit failed(pending->id, SshError(SshError::Channel, FailureKind::SshForwardRefused,
                QStringLiteral("The server refused a connection to %1%2")
                    .arg(target, detail.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + detail),
                {target}, detail));
            continue;
        }
        const int channelId = addChannel(pending->handle);
        if (pending->relayFd >= 0)
            relaySocket(channelId, pending->relayFd, pending->early, pending->socketFirst);
        emit succeeded(pending->id, channelId);
    }
}

void SshWorker::listenRemote(quint64 id, QString address, int port, QString relayHost, int relayPort)
{
    run(id, [&]() -> QVariant {
        requireConnected();
        int bound = 0;
        const QByteArray text = address.toUtf8();
        if (ssh_channel_listen_forward(_session, text.constData(), port, &bound) != SSH_OK)
            throwSessionError(SshError::Channel, FailureKind::SshListenRefused,
                QStringLiteral("The server refused to listen on %1:%2").arg(address).arg(port),
                {address + QLatin1Char(':') + QString::number(port)});
        if (port != 0)
            bound = port;
        _listenPorts.append(bound);
        if (!relayHost.isEmpty())
            _relayTargets.insert(bound, {relayHost, relayPort});
        return bound;
    });
}

int SshWorker::messageHook(ssh_session, ssh_message message, void *userdata)
{
    // Inside libssh's packet handling: the answer goes now, the rest at the next pump.
    if (ssh_message_type(message) != SSH_REQUEST_CHANNEL_OPEN || ssh_message_subtype(message) != SSH_CHANNEL_FORWARDED_TCPIP)
        return 1;
    ssh_channel channel = ssh_message_channel_request_open_reply_accept(message);
    if (!channel)
        return 0;
    // Not added to the channels here: the libssh call this runs in may be one made while a
    // channel's record is held (a drain's poll), and adding one can move the records. What
    // comes for it before the pump takes it on waits in libssh and is read then.
    static_cast<SshWorker *>(userdata)->_accepted.append({channel, ssh_message_channel_request_open_destination_port(message),
        QString::fromUtf8(ssh_message_channel_request_open_originator(message)),
        ssh_message_channel_request_open_originator_port(message)});
    return 0;
}

bool SshWorker::acceptForwards()
{
    if (_accepted.isEmpty())
        return false;
    for (const AcceptedForward &forward : std::exchange(_accepted, {})) {
        // Its first pass reads what libssh kept for it.
        const int channelId = addChannel(forward.handle);
        const auto target = _relayTargets.constFind(forward.boundPort);
        if (target == _relayTargets.cend()) {
            emit forwardAccepted(channelId, forward.boundPort, forward.originHost, forward.originPort);
            continue;
        }
        // Connected once the pump's acceptances are out (connectAcceptedRelays); until then
        // anything for it waits in libssh.
        Channel &channel = _channels[channelId];
        channel.workerOnly = true;
        channel.paused = true;
        _relaysToConnect.append({channelId, forward.boundPort, target->first, target->second});
    }
    return true;
}

void SshWorker::connectAcceptedRelays()
{
    for (const RelayToConnect &relay : std::exchange(_relaysToConnect, {})) {
        const auto channel = _channels.find(relay.channelId);
        if (channel == _channels.end())
            continue;
        channel->paused = false;
        _ready.insert(relay.channelId);
        try {
            connectRelay(relay.channelId, relay.boundPort, relay.host, relay.port);
        } catch (const SshError &error) {
            finishChannel(relay.channelId, true);
            emit relayFailed(relay.boundPort, error.message());
        }
    }
}

struct SshWorker::RelayConnect {
    int fd = -1;
    int boundPort = 0;
    QString host;
    int port = 0;
    uint32_t watched = 0;
    QTimer *limit = nullptr;
};

void SshWorker::watchRelaySocket(int channelId, int fd, uint32_t &watched, uint32_t events)
{
    if (events == watched)
        return;
    if (_relayPoll < 0) {
        _relayPoll = ::epoll_create1(EPOLL_CLOEXEC);
        _relaysLookedAt.start();
        _relayPollNotifier = new QSocketNotifier(_relayPoll, QSocketNotifier::Read, this);
        connect(_relayPollNotifier, &QSocketNotifier::activated, this, &SshWorker::serveRelays);
    }
    epoll_event event{};
    event.events = events;
    event.data.u64 = quint64(channelId);
    const int op = watched == 0 ? EPOLL_CTL_ADD : events == 0 ? EPOLL_CTL_DEL : EPOLL_CTL_MOD;
    ::epoll_ctl(_relayPoll, op, fd, &event);
    watched = events;
}

void SshWorker::setRelayReading(int channelId, Relay &relay, bool reading)
{
    watchRelaySocket(channelId, relay.fd, relay.watched, (relay.watched & EPOLLOUT) | (reading ? uint32_t(EPOLLIN) : 0u));
}

void SshWorker::setRelayWriting(int channelId, Relay &relay, bool writing)
{
    watchRelaySocket(channelId, relay.fd, relay.watched, (relay.watched & EPOLLIN) | (writing ? uint32_t(EPOLLOUT) : 0u));
}

bool SshWorker::takeRelayEvents()
{
    _relaysLookedAt.start();
    epoll_event events[kRelayEventsPerWait];
    int ready = 0;
    bool took = false;
    do {
        ready = ::epoll_wait(_relayPoll, events, kRelayEventsPerWait, 0);
        if (ready > 0 && !took) {
            // Every relay's data and end of this turn go to the server in one write.
            holdSends();
            took = true;
        }
        for (int i = 0; i < ready; ++i) {
            // Ids are never reused: an entry of a relay that ended earlier in the batch finds nothing.
            const int channelId = int(events[i].data.u64);
            const uint32_t what = events[i].events;
            if (_relayConnects.contains(channelId)) {
                finishRelayConnect(channelId, false);
                continue;
            }
            const std::shared_ptr<Relay> relay = _relays.value(channelId);
            if (!relay)
                continue;
            const bool broken = what & (EPOLLERR | EPOLLHUP);
            if ((what & EPOLLOUT) || (broken && (relay->watched & EPOLLOUT)))
                relayWrite(channelId);
            if ((what & EPOLLIN) || (broken && (relay->watched & EPOLLIN)))
                relayRead(channelId);
        }
    } while (ready == kRelayEventsPerWait && _relayPoll >= 0);
    return took;
}

void SshWorker::serveRelays()
{
    // Nothing when a pump has taken this wake-up's events already.
    if (!takeRelayEvents())
        return;
    // The writes above read whatever the server had sent meanwhile: its channel data went
    // to the hooks already, so only channels with something to do need a pump (a window
    // the server opened again wakes the relays that wait for it).
    if (!_ready.isEmpty() || !_accepted.isEmpty() || !_session) {
        // Its first round sends what this turn held.
        pump();
        sendHeld();
        return;
    }
    ssh_blocking_flush(_session, 0);
    sendHeld();
    resumeRelays();
}

void SshWorker::connectRelay(int channelId, int boundPort, const QString &host, int port)
{
    int error = 0;
    const int fd = tcpConnectStart(host, port, error);
    if (error == 0) {
        setNoDelay(fd);
        relaySocket(channelId, fd, {}, {});
        return;
    }
    _channels[channelId].paused = true;
    auto pending = std::make_shared<RelayConnect>();
    pending->fd = fd;
    pending->boundPort = boundPort;
    pending->host = host;
    pending->port = port;
    watchRelaySocket(channelId, fd, pending->watched, EPOLLOUT);
    pending->limit = new QTimer(this);
    pending->limit->setSingleShot(true);
    connect(pending->limit, &QTimer::timeout, this, [this, channelId] {
        finishRelayConnect(channelId, true);
        pump();
    });
    pending->limit->start(kLocalConnectMs);
    _relayConnects.insert(channelId, pending);
}

void SshWorker::finishRelayConnect(int channelId, bool timedOut)
{
    const std::shared_ptr<RelayConnect> pending = _relayConnects.value(channelId);
    if (!pending)
        return;
    int error = ETIMEDOUT;
    if (!timedOut) {
        socklen_t length = sizeof(error);
        ::getsockopt(pending->fd, SOL_SOCKET, SO_ERROR, &error, &length);
    }
    if (error != 0) {
        dropRelayConnect(channelId);
        finishChannel(channelId, true);
        emit relayFailed(pending->boundPort, tcpConnectFailure(pending->host, pending->port, error).message());
        return;
    }
    const int fd = pending->fd;
    watchRelaySocket(channelId, fd, pending->watched, 0);
    pending->fd = -1;
    dropRelayConnect(channelId);
    setNoDelay(fd);
    relaySocket(channelId, fd, {}, {});
    const auto channel = _channels.find(channelId);
    if (channel != _channels.end()) {
        channel->paused = false;
        _ready.insert(channelId);
    }
}

void SshWorker::dropRelayConnect(int channelId)
{
    const std::shared_ptr<RelayConnect> pending = _relayConnects.take(channelId);
    if (!pending)
        return;
    delete pending->limit;
    if (pending->fd >= 0)
        ::close(pending->fd);
}

void SshWorker::relaySocket(int channelId, int fd, const QByteArray &early, const QByteArray &socketFirst)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    auto relay = std::make_shared<Relay>();
    relay->fd = fd;
    relay->toChannel = early;
    relay->toSocket = socketFirst;
    watchRelaySocket(channelId, fd, relay->watched, EPOLLIN | (socketFirst.isEmpty() ? 0u : uint32_t(EPOLLOUT)));
    if (!socketFirst.isEmpty())
        _channels[channelId].paused = true;
    _relays.insert(channelId, relay);
    if (!relay->toChannel.isEmpty())
        relayRead(channelId);
}

void SshWorker::relayRead(int channelId)
{
    const std::shared_ptr<Relay> relay = _relays.value(channelId);
    if (!relay)
        return;
    const auto channel = _channels.constFind(channelId);
    if (channel == _channels.cend()) {
        setRelayReading(channelId, *relay, false);
        return;
    }
    bool again = true;
    while (again) {
        again = false;
        if (relay->toChannel.isEmpty() && !relay->socketEnded) {
            if (_readBuffer.size() < kSocketChunk)
                _readBuffer.resize(kSocketChunk);
            const ssize_t read = ::recv(relay->fd, _readBuffer.data(), kSocketChunk, 0);
            if (read < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                setRelayReading(channelId, *relay, true);
                return;
            }
            if (read < 0) {
                finishChannel(channelId, true);
                return;
            }
            if (read == 0) {
                // Half-closed: the server passes the end on and the target answers the rest.
                relay->socketEnded = true;
                setRelayReading(channelId, *relay, false);
                ssh_channel_send_eof(channel->handle);
                if (relay->channelEof)
                    finishChannel(channelId, true);
                return;
            }
            relay->toChannel = QByteArray(_readBuffer.constData(), read);
            // A short read mostly emptied the socket, and a peer that ends right after its
            // answer has its end behind it: looking once more saves a turn for the end.
            again = read < kSocketChunk;
        }
        qsizetype sent = 0;
        while (sent < relay->toChannel.size()) {
            const uint32_t window = ssh_channel_window_size(channel->handle);
            if (window == 0)
                break;
            const int piece = static_cast<int>(qMin<qsizetype>(window, relay->toChannel.size() - sent));
            const int written = ssh_channel_write(channel->handle, relay->toChannel.constData() + sent, piece);
            if (written == SSH_ERROR) {
                finishChannel(channelId, true);
                return;
            }
            if (written == 0)
                break;
            sent += written;
        }
        relay->toChannel.remove(0, sent);
        again = again && relay->toChannel.isEmpty();
    }
    // Waits for the window when bytes are left (resumeRelays looks after each pump).
    setRelayReading(channelId, *relay, relay->toChannel.isEmpty() && !relay->socketEnded);
}

bool SshWorker::relayOutput(int channelId, Channel &channel, const QByteArray &bytes)
{
    const std::shared_ptr<Relay> relay = _relays.value(channelId);
    if (!relay->toSocket.isEmpty()) {
        relay->toSocket.append(bytes);
        channel.paused = true;
        return false;
    }
    const ssize_t written = ::send(relay->fd, bytes.constData(), bytes.size(), MSG_NOSIGNAL);
    if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        // The reader is gone: the channel ends after this pass.
        channel.paused = true;
        QMetaObject::invokeMethod(this, [this, channelId] {
            if (_channels.contains(channelId))
                finishChannel(channelId, true);
        }, Qt::QueuedConnection);
        return false;
    }
    const qsizetype taken = qMax<qsizetype>(written, 0);
    if (taken == bytes.size())
        return true;
    relay->toSocket = bytes.mid(taken);
    channel.paused = true;
    setRelayWriting(channelId, *relay, true);
    return false;
}

void SshWorker::relayWrite(int channelId)
{
    const std::shared_ptr<Relay> relay = _relays.value(channelId);
    if (!relay)
        return;
    const ssize_t written = ::send(relay->fd, relay->toSocket.constData(), relay->toSocket.size(), MSG_NOSIGNAL);
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    if (written < 0) {
        relay->toSocket.clear();
        if (_channels.contains(channelId))
            finishChannel(channelId, true);
        else
            endRelay(channelId);
        return;
    }
    relay->toSocket.remove(0, written);
    if (!relay->toSocket.isEmpty())
        return;
    setRelayWriting(channelId, *relay, false);
    if (relay->channelEnded) {
        endRelay(channelId);
        return;
    }
    const auto channel = _channels.find(channelId);
    if (channel != _channels.end()) {
        channel->paused = false;
        _ready.insert(channelId);
    }
}

void SshWorker::relayChannelEnded(int channelId)
{
    // Only an unpaused channel is read, so every byte before the end is in the socket.
    const std::shared_ptr<Relay> relay = _relays.value(channelId);
    if (relay->channelEof)
        return;
    relay->channelEof = true;
    ::shutdown(relay->fd, SHUT_WR);
    // The socket's answer still goes to the channel; once both have ended the channel closes.
    if (relay->socketEnded)
        finishChannel(channelId, true);
}

void SshWorker::resumeRelays()
{
    for (auto it = _relays.cbegin(); it != _relays.cend(); ++it) {
        const std::shared_ptr<Relay> &relay = it.value();
        if (relay->channelEnded || relay->socketEnded || (relay->watched & EPOLLIN))
            continue;
        const auto channel = _channels.constFind(it.key());
        if (channel != _channels.cend() && ssh_channel_window_size(channel->handle) > 0)
            QMetaObject::invokeMethod(this, [this, id = it.key()] { relayRead(id); }, Qt::QueuedConnection);
    }
}

void SshWorker::endRelay(int channelId)
{
    const std::shared_ptr<Relay> relay = _relays.take(channelId);
    if (!relay)
        return;
    watchRelaySocket(channelId, relay->fd, relay->watched, 0);
    // During a turn its close waits until the turn's sends are out.
    if (_sendsHeld)
        _closeAfterSends.append(relay->fd);
    else
        closeSocketsAside({relay->fd});
}

void SshWorker::releaseRelay(int channelId, bool closedByUs)
{
    dropRelayConnect(channelId);
    const std::shared_ptr<Relay> relay = _relays.value(channelId);
    if (!relay)
        return;
    if (closedByUs || relay->toSocket.isEmpty())
        endRelay(channelId);
    else
        relay->channelEnded = true;
}

void SshWorker::closeRelays()
{
    for (const int channelId : _relayConnects.keys())
        dropRelayConnect(channelId);
    for (const int channelId : _relays.keys())
        endRelay(channelId);
    closeAfterSends();
    for (const auto &pending : std::as_const(_pendingOpens)) {
        if (pending->relayFd >= 0 && !pending->abandoned)
            ::close(pending->relayFd);
        ssh_channel_free(pending->handle);
    }
    _pendingOpens.clear();
    // Accepted but not yet taken on or connected: their channels go with the session.
    _accepted.clear();
    _relaysToConnect.clear();
    if (_relayPoll >= 0) {
        // Out of the event loop's poll set before its number goes; this may run inside its signal.
        _relayPollNotifier->setEnabled(false);
        _relayPollNotifier->deleteLater();
        _relayPollNotifier = nullptr;
        ::close(_relayPoll);
        _relayPoll = -1;
    }
}

void SshWorker::setKeepAlive(int intervalMs)
{
    if (!_keepAlive) {
        _keepAlive = new QTimer(this);
        connect(_keepAlive, &QTimer::timeout, this, &SshWorker::sendKeepAlive);
    }
    _keepAlive->start(intervalMs);
}

void SshWorker::sendKeepAlive()
{
    if (!_session || !_authenticated)
        return;
    // Waits for the server's answer (within the connection's time limit); none means
    // the server or the path to it is gone.
    const QDeadlineTimer limit(_options.timeoutMs);
    ssh_send_keepalive(_session);
    if (limit.hasExpired() || !ssh_is_connected(_session)) {
        dropConnection(SshError(SshError::Network, FailureKind::SshServerStoppedAnswering,
                                QStringLiteral("Connection lost: the server stopped answering.")));
        return;
    }
    pump();
}

/*
 * Accepts SOCKS clients and turns each finished handshake into a direct channel on the SSH
 * connection. A socket goes from accept through readFrom, which feeds its handshake, to
 * connectClient and the open coroutine, which hands a duplicate to the relay. Clients are kept by
 * descriptor number, and drop is the one place that takes them out of that map and releases what
 * they hold.
 */
#include "features/forwarding/socks_server.h"

#include "ssh/ssh_channel.h"
#include "ssh/ssh_client.h"
#include "ssh/tcp_listener.h"

#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

void sendAll(int fd, const QByteArray &bytes)
{
    // A few bytes on a fresh connection: the socket's buffer always takes them.
    if (!bytes.isEmpty())
        ::send(fd, bytes.constData(), bytes.size(), MSG_NOSIGNAL);
}

} // namespace

// One client: its socket (ours until the relay takes a copy), the handshake, its time
// limit, and the channel once it is open.
struct SocksServer::Client {
    int fd = -1;
    Socks5Handshake handshake;
    QSocketNotifier *readable = nullptr;
    QTimer *deadline = nullptr;
    QPointer<SshChannel> channel;
    bool connecting = false;
};

SocksServer::SocksServer(SshClient &client, QObject *parent)
    : QObject(parent), _ssh(client), _listener(new TcpListener(this))
{
    connect(_listener, &TcpListener::accepted, this, &SocksServer::accept);
}

SocksServer::~SocksServer()
{
    close();
}

void SocksServer::listen(const QString &address, int port)
{
    _listener->open(address, port);
}

int SocksServer::serverPort() const
{
    return _listener->serverPort();
}

void SocksServer::close()
{
    _listener->close();
    // keys() returns a separate list, so drop can take entries out of the map during the loop.
    for (const int fd : _clients.keys())
        drop(fd);
}

void SocksServer::accept(int fd)
{
    if (_clients.size() >= kMaxClients) {
        // This socket is not in the map yet, so it is closed here and not through drop.
        sendAll(fd, Socks5Handshake::reply(Socks5Handshake::kConnectionRefused));
        ::close(fd);
        return;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    auto client = std::make_shared<Client>();
    client->fd = fd;
    client->readable = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(client->readable, &QSocketNotifier::activated, this, [this, fd] { readFrom(fd); });
    client->deadline = new QTimer(this);
    client->deadline->setSingleShot(true);
    connect(client->deadline, &QTimer::timeout, this, [this, fd] {
        sendAll(fd, Socks5Handshake::reply(Socks5Handshake::kTtlExpired));
        drop(fd);
    });
    client->deadline->start(kHandshakeMs);
    _clients.insert(fd, client);
}

void SocksServer::readFrom(int fd)
{
    const std::shared_ptr<Client> client = _clients.value(fd);
    if (!client)
        return;
    char buffer[512];
    // Takes at most 512 bytes; the notifier fires again while more is waiting.
    const ssize_t read = ::recv(fd, buffer, sizeof buffer, 0);
    if (read < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    // Zero means that the client closed its end.
    if (read <= 0) {
        drop(fd);
        return;
    }
    const Socks5Handshake::Step step = client->handshake.feed(QByteArray(buffer, static_cast<int>(read)));
    // Sent before the step is acted on, so a refusal goes out before drop closes the socket.
    sendAll(fd, client->handshake.takeOutput());
    if (step == Socks5Handshake::Step::Refuse)
        drop(fd);
    else if (step == Socks5Handshake::Step::Connect)
        connectClient(fd);
}

void SocksServer::connectClient(int fd)
{
    const std::shared_ptr<Client> client = _clients.value(fd);
    // The handshake limit ends here; opening the channel has its own, kChannelOpenMs.
    client->deadline->stop();
    // Whatever else the client sends waits in the socket for the relay.
    client->readable->setEnabled(false);
    client->connecting = true;
    // The relay gets its own copy of the socket and sends the success reply before any
    // byte of the target; ours stays for a failure reply.
    const int relayFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    _tasks.start(open(fd, relayFd, client), QStringLiteral("port_forwarding"), QStringLiteral("portForwarding.socksConnect"));
}

QCoro::Task<> SocksServer::open(int fd, int relayFd, std::shared_ptr<Client> client)
{
    const TaskScope::Guard guard = _tasks.guard();
    // The connection may be gone when the await returns, so a late channel is closed only while
    // the connection still exists.
    const QPointer<SshClient> ssh(&_ssh);
    SshChannel *channel = nullptr;
    try {
        channel = co_await _ssh.openDirectRelay(relayFd, client->handshake.early(),
            Socks5Handshake::reply(Socks5Handshake::kSucceeded), client->handshake.host(), client->handshake.port(),
            QStringLiteral("localhost"), 0, kChannelOpenMs);
    } catch (const std::exception &) {
        // A failed open becomes a null channel, which is answered below only after the check that
        // the client is still there.
        channel = nullptr;
    }
    // A descriptor number can be reused after a close, so the entry must be this same client and
    // not just one with an equal number.
    if (guard.cancelled() || _clients.value(fd) != client) {
        if (channel && ssh)
            channel->close();
        co_return;
    }
    if (!channel) {
        sendAll(fd, Socks5Handshake::reply(Socks5Handshake::kHostUnreachable));
        drop(fd);
        co_return;
    }
    client->connecting = false;
    client->channel = channel;
    // The relay holds the connection now; this copy only counts it.
    delete client->readable;
    // Cleared so that the delete in drop gets a null pointer and does nothing.
    client->readable = nullptr;
    connect(channel, &SshChannel::finished, this, [this, fd, client] {
        if (_clients.value(fd) == client)
            drop(fd);
    });
}

void SocksServer::drop(int fd)
{
    // Taken out first: if closing the channel signals finished, its handler no longer finds this
    // client and cannot drop it twice.
    const std::shared_ptr<Client> client = _clients.take(fd);
    if (!client)
        return;
    delete client->readable;
    delete client->deadline;
    if (client->channel)
        client->channel->close();
    ::close(fd);
}

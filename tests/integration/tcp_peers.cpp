#include "tcp_peers.h"

#include <QDir>
#include <QFile>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace raw_tcp {

namespace {

constexpr int kLimitSeconds = 15;

sockaddr_in loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

void limitWaits(int fd)
{
    const timeval limit{kLimitSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// A socket without a peer, such as a listening one, gives -1 and so matches no port.
int peerPortOf(int fd)
{
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return -1;
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<sockaddr_in *>(&address)->sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<sockaddr_in6 *>(&address)->sin6_port);
    return -1;
}

} // namespace

QList<int> socketsTo(int port)
{
    QList<int> found;
    // Socket links point to names like "socket:[123]", which are no real files, so QDir lists them
    // only with QDir::System.
    const QStringList entries = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System);
    for (const QString &entry : entries) {
        const int fd = entry.toInt();
        if (QFile::symLinkTarget(QStringLiteral("/proc/self/fd/") + entry).contains(QLatin1String("socket:"))
            && peerPortOf(fd) == port)
            found.append(fd);
    }
    return found;
}

int listenOn(int &port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(0);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0) {
        ::close(fd);
        throw std::runtime_error("could not listen on 127.0.0.1");
    }
    // The bind asked for port 0, so the port the kernel chose has to be read back.
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

int acceptOne(int listener)
{
    pollfd waiting{listener, POLLIN, 0};
    if (::poll(&waiting, 1, kLimitSeconds * 1000) != 1)
        return -1;
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd >= 0)
        limitWaits(fd);
    return fd;
}

int connectTo(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Set before connecting because on Linux the send timeout limits connect as well.
    limitWaits(fd);
    const sockaddr_in address = loopback(port);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void sendAll(int fd, const QByteArray &bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; SIGPIPE would
        // end the test process.
        const ssize_t written = ::send(fd, bytes.constData() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (written <= 0)
            return;
        sent += written;
    }
}

QByteArray readToEnd(int fd)
{
    QByteArray bytes;
    char buffer[4096];
    while (true) {
        const ssize_t read = ::recv(fd, buffer, sizeof buffer, 0);
        // 0 is the peer's end of stream and -1 an error or timeout; either way the bytes so far
        // are returned.
        if (read <= 0)
            return bytes;
        bytes.append(buffer, read);
    }
}

void endWriting(int fd)
{
    ::shutdown(fd, SHUT_WR);
}

void closeSocket(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

} // namespace raw_tcp

#include "ssh_test.h"
#include "ssh/ssh_abort.h"
#include "ssh/tcp_connect.h"
#include "ssh/tcp_listener.h"

#include <QDir>
#include <QTcpSocket>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int noDelayOf(int fd)
{
    int value = -1;
    socklen_t length = sizeof(value);
    if (::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, &length) != 0)
        return -1;
    return value;
}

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

// The process's own sockets connected to `port` (the SSH client keeps its socket inside
// its worker, so the test finds it the way a user's `ss -tpi` would).
QList<int> socketsTo(int port)
{
    QList<int> found;
    const QStringList entries = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System);
    for (const QString &entry : entries) {
        const int fd = entry.toInt();
        if (QFile::symLinkTarget(QStringLiteral("/proc/self/fd/") + entry).contains(QLatin1String("socket:"))
            && peerPortOf(fd) == port)
            found.append(fd);
    }
    return found;
}

} // namespace

using TcpNoDelayTest = SshTest;

TEST_F(TcpNoDelayTest, SshSessionSocketHasNoDelay)
{
    SshClient client;
    connect(client, options());
    const QList<int> sockets = socketsTo(server->port());
    ASSERT_EQ(sockets.size(), 1);
    EXPECT_EQ(noDelayOf(sockets[0]), 1);
}

TEST_F(TcpNoDelayTest, ForwardingSocketsOnBothEndsHaveNoDelay)
{
    // The target side of a remote forward is opened by tcpConnect.
    const SshAbort abort;
    const int target = tcpConnect(QStringLiteral("127.0.0.1"), server->port(), 10000, abort);
    EXPECT_EQ(noDelayOf(target), 1);
    ::close(target);

    // The client side of a local forward or SOCKS comes from the listener.
    TcpListener listener;
    listener.open(QStringLiteral("127.0.0.1"), 0);
    int accepted = -1;
    QObject::connect(&listener, &TcpListener::accepted, [&](int fd) { accepted = fd; });
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, listener.serverPort());
    ASSERT_TRUE(waitUntil([&] { return accepted >= 0; }));
    EXPECT_EQ(noDelayOf(accepted), 1);
    ::close(accepted);
}

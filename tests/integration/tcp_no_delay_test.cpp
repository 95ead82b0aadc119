/*
 * Checks that TCP_NODELAY is set on the SSH session's socket, on one opened by tcpConnect and on
 * one accepted by a TcpListener. The option is read back from the live descriptor, so the tests
 * see what the kernel applies.
 */
#include "ssh_test.h"
#include "ssh/ssh_abort.h"
#include "ssh/tcp_connect.h"
#include "ssh/tcp_listener.h"
#include "tcp_peers.h"

#include <QTcpSocket>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Gives -1 when the option cannot be read, so a bad descriptor fails the comparison with 1 instead
// of passing for a value.
int noDelayOf(int fd)
{
    int value = -1;
    socklen_t length = sizeof(value);
    if (::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, &length) != 0)
        return -1;
    return value;
}

} // namespace

using TcpNoDelayTest = SshTest;

TEST_F(TcpNoDelayTest, SshSessionSocketHasNoDelay)
{
    SshClient client;
    connect(client, options());
    const QList<int> sockets = raw_tcp::socketsTo(server->port());
    // An assertion, not an expectation, because the next line indexes the list.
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
    // Port 0 lets the system choose a free one, read back below through serverPort().
    listener.open(QStringLiteral("127.0.0.1"), 0);
    int accepted = -1;
    QObject::connect(&listener, &TcpListener::accepted, [&](int fd) { accepted = fd; });
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, listener.serverPort());
    ASSERT_TRUE(waitUntil([&] { return accepted >= 0; }));
    EXPECT_EQ(noDelayOf(accepted), 1);
    ::close(accepted);
}

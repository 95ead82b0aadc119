/*
 * Opens TCP connections by host name, either waiting for the result or just starting the attempt.
 * Both ways resolve the name first, then walk the address list in order until one address works,
 * and both turn a failure of the whole list into an SshError through the same mapping from errno.
 * The waiting way runs the lookup and the attempts against one clock and polls in short slices so
 * that an abort is noticed; the starting way leaves the rest of the wait to its caller.
 */
#include "ssh/tcp_connect.h"

#include "core/failure_kind.h"

#include "ssh/ssh_abort.h"
#include "ssh/ssh_error.h"

#include <QElapsedTimer>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Upper bound on one poll, and so roughly on how long an abort goes unnoticed during a connect.
constexpr int kSliceMs = 100;

QString endpoint(const QString &host, int port)
{
    return host + QLatin1Char(':') + QString::number(port);
}

// Waits for one non-blocking connect; returns 0 or the errno it failed with.
int finishConnect(int fd, const QElapsedTimer &clock, int timeoutMs, const SshAbort &abort, bool &timedOut)
{
    while (true) {
        if (abort.aborted())
            throw SshError::closed();
        // With timeoutMs 5000 and 4960 ms gone, left is 40 and the poll waits 40 ms rather than
        // 100. timedOut tells this overall limit apart from an ETIMEDOUT the kernel reports for
        // one address, after which the next address is still tried.
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0) {
            timedOut = true;
            return ETIMEDOUT;
        }
        pollfd entry{fd, POLLOUT, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(qMin<qint64>(left, kSliceMs)));
        if (ready < 0 && errno != EINTR)
            return errno;
        // Ready also covers a failed connect, so SO_ERROR decides: 0 means connected, anything
        // else is the errno of the attempt.
        if (ready > 0) {
            int error = 0;
            socklen_t length = sizeof(error);
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
            return error;
        }
    }
}

// The addresses of host:port, for freeaddrinfo; throws when the name does not resolve.
addrinfo *resolve(const QString &host, int port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type the list would repeat each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const int resolved = ::getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(), &hints, &found);
    if (resolved != 0) {
        const QString reason = QString::fromLocal8Bit(::gai_strerror(resolved));
        throw SshError(SshError::Network, FailureKind::SshCouldNotResolve,
            QStringLiteral("Could not resolve %1: %2").arg(host, reason), {host}, reason);
    }
    return found;
}

} // namespace

void setNoDelay(int fd)
{
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
}

void setCorked(int fd, bool corked)
{
    const int on = corked ? 1 : 0;
    ::setsockopt(fd, IPPROTO_TCP, TCP_CORK, &on, sizeof(on));
}

int tcpConnect(const QString &host, int port, int timeoutMs, const SshAbort &abort)
{
    QElapsedTimer clock;
    clock.start();
    addrinfo *found = resolve(host, port);

    int lastError = 0;
    bool timedOut = false;
    for (addrinfo *address = found; address && !timedOut; address = address->ai_next) {
        const int fd = ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol);
        if (fd < 0) {
            lastError = errno;
            continue;
        }
        // The attempt runs non-blocking so that it can be polled; on success the original flags
        // are put back, so the caller gets a blocking socket.
        const int flags = ::fcntl(fd, F_GETFL);
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        int error = ::connect(fd, address->ai_addr, address->ai_addrlen) == 0 ? 0 : errno;
        // An abort throws out of finishConnect while the socket and the address list are still
        // held here.
        try {
            if (error == EINPROGRESS)
                error = finishConnect(fd, clock, timeoutMs, abort, timedOut);
        } catch (...) {
            ::close(fd);
            ::freeaddrinfo(found);
            throw;
        }
        if (error == 0) {
            ::fcntl(fd, F_SETFL, flags);
            setNoDelay(fd);
            ::freeaddrinfo(found);
            return fd;
        }
        ::close(fd);
        lastError = error;
    }
    ::freeaddrinfo(found);
    // With several addresses, the error of the last one tried is reported, unless the overall
    // limit ran out.
    throw tcpConnectFailure(host, port, timedOut ? ETIMEDOUT : lastError);
}

SshError tcpConnectFailure(const QString &host, int port, int error)
{
    if (error == ETIMEDOUT)
        return SshError(SshError::Timeout, FailureKind::SshConnectTimedOut,
            QStringLiteral("Connection to %1 timed out.").arg(endpoint(host, port)), {endpoint(host, port)});
    if (error == ECONNREFUSED)
        return SshError(SshError::Network, FailureKind::SshConnectionRefused,
            QStringLiteral("Connection refused by %1.").arg(endpoint(host, port)), {endpoint(host, port)});
    const QString reason = QString::fromLocal8Bit(std::strerror(error));
    return SshError(SshError::Network, FailureKind::SshCouldNotConnect,
        QStringLiteral("Could not connect to %1: %2").arg(endpoint(host, port), reason), {endpoint(host, port)}, reason);
}

int tcpConnectStart(const QString &host, int port, int &error)
{
    addrinfo *found = resolve(host, port);
    error = ENOTCONN;
    for (addrinfo *address = found; address; address = address->ai_next) {
        const int fd = ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address->ai_protocol);
        if (fd < 0) {
            error = errno;
            continue;
        }
        error = ::connect(fd, address->ai_addr, address->ai_addrlen) == 0 ? 0 : errno;
        // A loopback connection has been made (or refused) by the time connect returns, which
        // says EINPROGRESS all the same: looking once saves the turn that would wait for it.
        pollfd entry{fd, POLLOUT, 0};
        if (error == EINPROGRESS && ::poll(&entry, 1, 0) == 1) {
            socklen_t length = sizeof(error);
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
        }
        // An attempt still in progress ends the walk: later addresses are not tried even if this
        // one fails afterwards. The socket stays non-blocking, and no-delay is not set here.
        if (error == 0 || error == EINPROGRESS) {
            ::freeaddrinfo(found);
            return fd;
        }
        ::close(fd);
    }
    ::freeaddrinfo(found);
    throw tcpConnectFailure(host, port, error);
}

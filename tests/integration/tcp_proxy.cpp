/*
 * Relays TCP connections to a local port with an optional delay. One thread accepts clients and
 * opens a matching connection to the target; each pair becomes a `Link` with two threads running
 * `relay`, one per direction. The threads share the atomic `_stalled` flag and counters, while the
 * mutex guards the list of links. Destroying a `Link` ends its threads and closes its sockets,
 * which is how `cut` and the destructor break connections.
 */
#include "tcp_proxy.h"

#include <arpa/inet.h>
#include <chrono>
#include <deque>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

void noDelay(int fd)
{
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

bool sendAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= size_t(sent);
    }
    return true;
}

// Moves bytes from `from` to `to`, each chunk sent `delay` after it was read; while
// `stalled` nothing is sent. `closed` counts a `from` that closed its end.
void relay(int from, int to, std::chrono::milliseconds delay, const std::atomic<bool> &stalled,
           std::atomic<int> *closed = nullptr)
{
    // Each chunk is stored with the time it falls due. Reading goes on while chunks wait, so the
    // delay adds latency without limiting the rate: with 50 ms, chunks read at 0 and 10 ms leave
    // at 50 and 60 ms.
    std::deque<std::pair<Clock::time_point, std::vector<char>>> queue;
    std::vector<char> buffer(256 * 1024);
    bool open = true;
    while (open || !queue.empty()) {
        // What a stalled link holds is never delivered.
        if (!open && stalled)
            break;
        // With nothing queued the poll may wait without limit; otherwise it lasts until the first
        // chunk is due. A stalled relay wakes every 50 ms instead, as its chunks may be long
        // overdue and would give a timeout of 0.
        int timeout = -1;
        if (!queue.empty()) {
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(queue.front().first - Clock::now()).count();
            timeout = stalled ? 50 : int(std::max<long long>(0, wait));
        }
        if (open && timeout != 0) {
            pollfd entry{from, POLLIN, 0};
            if (::poll(&entry, 1, timeout) > 0) {
                const ssize_t read = ::recv(from, buffer.data(), buffer.size(), 0);
                if (read <= 0) {
                    // Ends reading only: chunks already queued are still sent at their time before
                    // the end is passed on.
                    open = false;
                    if (closed && read == 0)
                        ++*closed;
                }
                else
                    queue.emplace_back(Clock::now() + delay, std::vector<char>(buffer.begin(), buffer.begin() + read));
            }
        } else if (!open && !queue.empty() && timeout > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(timeout));
        }
        while (!stalled && !queue.empty() && queue.front().first <= Clock::now()) {
            // The receiver is gone, so the source is shut down too and its sender learns that the
            // connection broke.
            if (!sendAll(to, queue.front().second.data(), queue.front().second.size())) {
                ::shutdown(from, SHUT_RDWR);
                return;
            }
            queue.pop_front();
        }
    }
    ::shutdown(to, SHUT_WR);
}

} // namespace

struct TcpProxy::Link {
    int client = -1;
    int server = -1;
    std::thread up;
    std::thread down;

    // Shutting down first wakes threads blocked in poll or send. The descriptors are closed only
    // after both joins, because a closed number could be reused while a relay still works with it.
    ~Link()
    {
        ::shutdown(client, SHUT_RDWR);
        ::shutdown(server, SHUT_RDWR);
        if (up.joinable())
            up.join();
        if (down.joinable())
            down.join();
        ::close(client);
        ::close(server);
    }
};

TcpProxy::TcpProxy(int targetPort, int delayMs) : _targetPort(targetPort), _delayMs(delayMs)
{
    _listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (_listenFd < 0 || ::bind(_listenFd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(_listenFd, 64) != 0 || ::getsockname(_listenFd, reinterpret_cast<sockaddr *>(&address), &length) != 0
        || ::pipe2(_wakeFds, O_CLOEXEC) != 0)
        throw std::runtime_error("the proxy cannot listen");
    _port = ntohs(address.sin_port);
    _acceptor = std::thread([this] { acceptLoop(); });
}

TcpProxy::~TcpProxy()
{
    _stopping = true;
    const char wake = 0;
    // The accept loop polls without a timeout, so this byte is what wakes it; `_stopping` is
    // already set when it looks.
    [[maybe_unused]] const ssize_t written = ::write(_wakeFds[1], &wake, 1);
    // Joined before `cut`, so no new link can be added after the list is emptied.
    _acceptor.join();
    cut();
    ::close(_listenFd);
    ::close(_wakeFds[0]);
    ::close(_wakeFds[1]);
}

void TcpProxy::cut()
{
    std::vector<std::shared_ptr<Link>> links;
    {
        const std::lock_guard lock(_mutex);
        // Takes the links out under the lock but destroys them after it, since joining their
        // threads can take a while and would hold up the accept loop.
        links.swap(_links);
    }
    links.clear();
}

void TcpProxy::acceptLoop()
{
    while (!_stopping) {
        pollfd entries[2] = {{_listenFd, POLLIN, 0}, {_wakeFds[0], POLLIN, 0}};
        if (::poll(entries, 2, -1) <= 0 || entries[1].revents)
            continue;
        const int client = ::accept4(_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        target.sin_port = htons(uint16_t(_targetPort));
        // If the target refuses, the client is closed at once and not counted.
        if (server < 0 || ::connect(server, reinterpret_cast<sockaddr *>(&target), sizeof target) != 0) {
            ::close(client);
            if (server >= 0)
                ::close(server);
            continue;
        }
        noDelay(client);
        noDelay(server);
        auto link = std::make_shared<Link>();
        link->client = client;
        link->server = server;
        const std::chrono::milliseconds delay(_delayMs);
        // Only this direction gets the counter, because here the source that ends is the client.
        link->up = std::thread([this, client, server, delay] { relay(client, server, delay, _stalled, &_clientsGone); });
        link->down = std::thread([this, client, server, delay] { relay(server, client, delay, _stalled); });
        const std::lock_guard lock(_mutex);
        _links.push_back(std::move(link));
        // Raised after the link is stored, so a test that has seen the count can rely on `cut`
        // reaching that connection.
        ++_clientsCame;
    }
}

#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A TCP relay on 127.0.0.1 to a local port that holds every chunk back for `delayMs` in
// each direction (a round trip of twice that), or passes it on at once with 0. `cut`
// breaks every relayed connection as a lost network would; new ones are still accepted.
class TcpProxy {
public:
    TcpProxy(int targetPort, int delayMs);
    ~TcpProxy();
    TcpProxy(const TcpProxy &) = delete;
    TcpProxy &operator=(const TcpProxy &) = delete;

    int port() const { return _port; }
    void cut();
    // Holds every byte from now on in both directions, connections left open: a server
    // that stops answering.
    void stall() { _stalled = true; }
    // Connections accepted, and those whose client closed its end.
    int clientsCame() const { return _clientsCame; }
    int clientsGone() const { return _clientsGone; }

private:
    struct Link;
    void acceptLoop();

    int _targetPort;
    int _delayMs;
    int _listenFd = -1;
    int _port = 0;
    int _wakeFds[2] = {-1, -1};
    std::atomic<bool> _stopping{false};
    std::atomic<bool> _stalled{false};
    std::atomic<int> _clientsCame{0};
    std::atomic<int> _clientsGone{0};
    std::mutex _mutex;
    std::vector<std::shared_ptr<Link>> _links;
    std::thread _acceptor;
};

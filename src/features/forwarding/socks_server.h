#pragma once

#include "core/task_scope.h"
#include "features/forwarding/socks5_handshake.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <memory>
#include <qcoro/qcorotask.h>

class QSocketNotifier;
class QTimer;
class SshChannel;
class SshClient;
class TcpListener;

// A SOCKS5 service whose connections go through one SSH connection: each client's
// greeting and request are answered here, then its socket is joined to a direct-tcpip
// channel on the connection's own thread. At most kMaxClients clients at once; a client
// must finish its greeting and request within kHandshakeMs, and its channel must open
// within kChannelOpenMs.
class SocksServer : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxClients = 128;
    static constexpr int kHandshakeMs = 10000;
    static constexpr int kChannelOpenMs = 15000;

    SocksServer(SshClient &client, QObject *parent = nullptr);
    ~SocksServer() override;

    // Throws StateError when the address cannot be bound.
    void listen(const QString &address, int port);
    int serverPort() const;
    // Closes the listener and every client.
    void close();
    int clientCount() const { return static_cast<int>(_clients.size()); }

private:
    struct Client;
    void accept(int fd);
    void readFrom(int fd);
    void connectClient(int fd);
    QCoro::Task<> open(int fd, int relayFd, std::shared_ptr<Client> client);
    void drop(int fd);

    SshClient &_ssh;
    TcpListener *_listener;
    QHash<int, std::shared_ptr<Client>> _clients;
    TaskScope _tasks;
};

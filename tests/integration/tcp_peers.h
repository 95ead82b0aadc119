#pragma once

#include "sshd_server.h"
#include "test_loop.h"

#include <QTcpServer>
#include <QTcpSocket>

// Loopback endpoints for forwarding tests: a target behind the forward and a client in front.

// A loopback server that sends back whatever it receives, or serves one HTTP answer.
class TargetServer {
public:
    explicit TargetServer(bool http = false)
    {
        _server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&_server, &QTcpServer::newConnection, [this, http] {
            while (QTcpSocket *socket = _server.nextPendingConnection()) {
                ++accepted;
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, http] {
                    const QByteArray bytes = socket->readAll();
                    if (!http) {
                        socket->write(bytes);
                    } else if (bytes.contains("\r\n\r\n")) {
                        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 14\r\nConnection: close\r\n\r\nthrough socks\n");
                        socket->disconnectFromHost();
                    }
                });
            }
        });
    }
    int port() const { return _server.serverPort(); }
    int accepted = 0;

private:
    QTcpServer _server;
};

// A client socket that collects what it receives.
struct Peer {
    explicit Peer(int port)
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { received += socket.readAll(); });
        socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    }
    bool connected() { return waitUntil([this] { return socket.state() == QAbstractSocket::ConnectedState; }); }
    bool closedByPeer() { return waitUntil([this] { return socket.state() == QAbstractSocket::UnconnectedState; }); }
    QTcpSocket socket;
    QByteArray received;
};

// Blocking loopback sockets for conversations that end one direction first (QTcpSocket
// cannot half-close); each call gives up after 15 s so a stalled forward fails the test.
namespace raw_tcp {

int listenOn(int &port);
// The next connection to a listening socket, or -1.
int acceptOne(int listener);
int connectTo(int port);
void sendAll(int fd, const QByteArray &bytes);
// Everything until the peer ends its half (or the time runs out).
QByteArray readToEnd(int fd);
void endWriting(int fd);
void closeSocket(int fd);
// The process's own sockets connected to `port` (the SSH client keeps its sockets inside
// its worker, so a test finds them the way a user's `ss -tp` would).
QList<int> socketsTo(int port);

} // namespace raw_tcp

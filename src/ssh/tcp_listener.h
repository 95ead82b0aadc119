#pragma once

#include <QTcpServer>

// A listening TCP socket that hands over the bare descriptor of each connection it
// accepts (owned by the receiver, no-delay set), so the connection can move to another thread.
class TcpListener : public QTcpServer {
    Q_OBJECT
public:
    using QTcpServer::QTcpServer;

    // Binds and listens; throws StateError ("Could not listen on <address>:<port>: ...").
    void open(const QString &address, int port);

signals:
    void accepted(int fd);

protected:
    void incomingConnection(qintptr fd) override;
};

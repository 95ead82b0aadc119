#pragma once

#include <QByteArray>
#include <QMetaObject>
#include <QObject>
#include <QTcpServer>
#include <QTimer>
#include <optional>

class QTcpSocket;

// What a connection may send before Qt's HTTP parser reads it.
struct ConnectionLimits {
    qint64 maxBodyBytes = 1024 * 1024;
    qint64 maxHeadBytes = 64 * 1024;
    int idleMs = 30 * 1000;
};

// The listening socket of the local cloud. Every connection it accepts is screened by a
// ConnectionGuard, which sees each byte before Qt's HTTP server does.
class GuardedTcpServer : public QTcpServer {
    Q_OBJECT
public:
    explicit GuardedTcpServer(ConnectionLimits limits, QObject *parent = nullptr);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    ConnectionLimits _limits;
};

// Follows the requests of one connection and refuses, before they reach a route:
// a Host other than 127.0.0.1, localhost or [::1] (any port), so a page on another site
// cannot reach the cloud by rebinding a name to 127.0.0.1; a write under "/api" without
// "Content-Type: application/json", which a cross-site form can send; a body above the cap;
// framing it does not read the same way as Qt's parser (chunked bodies, repeated lengths,
// folded headers). An idle connection is closed. A WebSocket upgrade leaves the guard.
class ConnectionGuard : public QObject {
    Q_OBJECT
public:
    ConnectionGuard(QTcpSocket *socket, ConnectionLimits limits);

private:
    struct Refusal {
        int status;
        QByteArray reason;
        QString message;
    };

    void onReadyRead();
    // Consumes `bytes` of the stream; a refusal ends the connection.
    std::optional<Refusal> take(const QByteArray &bytes);
    std::optional<Refusal> checkHead(const QByteArray &head);
    void refuse(const Refusal &refusal);
    void onIdle();

    QTcpSocket *_socket;
    ConnectionLimits _limits;
    QMetaObject::Connection _reading;
    QTimer _idle;
    QByteArray _head;
    qint64 _bodyLeft = 0;
    // A whole request arrived and its answer has not been written: not idle (hashing may take a while).
    bool _answering = false;
    bool _upgrading = false;
};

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
    // From a request's first byte to its last: a client that trickles its head or body is cut off.
    int requestMs = 10 * 1000;
    // Connections open at once, event sockets included; more are answered 503 and closed.
    int maxConnections = 256;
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
    int _open = 0;
};

// Follows the requests of one connection and refuses, before they reach a route:
// a Host other than 127.0.0.1, localhost or [::1] (any port), so a page on another site
// cannot reach the cloud by rebinding a name to 127.0.0.1; an "Origin" other than the cloud's
// own, so no web page can spend an account's guessing budget; a write without
// "Content-Type: application/json" (the stand-in pages' forms under "/web/" excepted), which a cross-site
// form can send, judged on the decoded path; a body above the cap; framing it does not read
// the same way as Qt's parser (chunked bodies, repeated lengths, folded headers). An idle
// connection is closed, and so is one whose request does not arrive whole in time. A
// WebSocket upgrade leaves the guard.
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
    void onLate();

    QTcpSocket *_socket;
    ConnectionLimits _limits;
    QMetaObject::Connection _reading;
    QTimer _idle;
    // Runs from a request's first byte until it has arrived whole.
    QTimer _deadline;
    QByteArray _head;
    qint64 _bodyLeft = 0;
    // A whole request arrived and its answer has not been written: not idle (hashing may take a while).
    bool _answering = false;
    bool _upgrading = false;
};

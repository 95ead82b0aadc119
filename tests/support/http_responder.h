#pragma once

#include <QHostAddress>
#include <QMap>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <functional>

// A tiny HTTP/1.1 server on 127.0.0.1 for client tests: records every request and
// answers it from `handler` (one request per connection).
class HttpResponder {
public:
    struct Request {
        QByteArray method;
        QByteArray target; // path with its query
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };
    struct Answer {
        int status = 200;
        QByteArray body = {};
        QByteArray contentType = "application/json";
        bool silent = false; // never answer (a server that hangs)
        QList<std::pair<QByteArray, QByteArray>> headers = {}; // more header lines (Location, ...)
        bool endless = false; // a chunked body of `body` repeated until the client leaves
        int delayMs = 0; // answers this much later (a slow server)
    };

    std::function<Answer(const Request &)> handler = [](const Request &) { return Answer{}; };
    QList<Request> requests;
    // Connections the client closed while their answer was held back (silent).
    int silentClosed = 0;

    HttpResponder()
    {
        _server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&_server, &QTcpServer::newConnection, &_server, [this] {
            while (QTcpSocket *socket = _server.nextPendingConnection())
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
        });
    }

    quint16 port() const { return _server.serverPort(); }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1/api").arg(port()); }

private:
    void read(QTcpSocket *socket)
    {
        QByteArray &buffer = _buffers[socket];
        buffer += socket->readAll();
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        Request request;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        const int length = request.headers.value("content-length", "0").toInt();
        if (buffer.size() < headerEnd + 4 + length)
            return;
        request.body = buffer.mid(headerEnd + 4, length);
        _buffers.remove(socket);
        requests.append(request);
        const Answer answer = handler(request);
        if (answer.silent) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [this] { ++silentClosed; });
            return;
        }
        QByteArray out = "HTTP/1.1 " + QByteArray::number(answer.status) + " X\r\n";
        if (!answer.body.isEmpty())
            out += "Content-Type: " + answer.contentType + "\r\n";
        for (const auto &[name, value] : answer.headers)
            out += name + ": " + value + "\r\n";
        if (answer.endless) {
            const QByteArray chunk = QByteArray::number(answer.body.size(), 16) + "\r\n" + answer.body + "\r\n";
            socket->write(out + "Transfer-Encoding: chunked\r\n\r\n" + chunk);
            // Keeps the buffer topped up on a timer of its own: a top-up driven by
            // bytesWritten stalled now and then on a loaded machine.
            auto *pump = new QTimer(socket);
            QObject::connect(pump, &QTimer::timeout, socket, [socket, chunk] {
                while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 4 * chunk.size())
                    socket->write(chunk);
            });
            pump->start(5);
            return;
        }
        out += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\nConnection: close\r\n\r\n" + answer.body;
        const auto send = [socket, out] {
            socket->write(out);
            socket->disconnectFromHost();
        };
        if (answer.delayMs > 0)
            QTimer::singleShot(answer.delayMs, socket, send);
        else
            send();
    }

    QTcpServer _server;
    QMap<QTcpSocket *, QByteArray> _buffers;
};

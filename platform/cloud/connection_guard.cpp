/*
 * Screens the raw bytes of each connection before Qt's HTTP server reads them. GuardedTcpServer
 * caps the open sockets and gives each one a ConnectionGuard, which peeks at arriving data, splits
 * the stream into heads and bodies with take() and judges each head with checkHead(). A refusal is
 * written straight to the socket and cuts the HTTP server off from it. Two timers run alongside:
 * one for silence, one for a request that takes too long to arrive. The guard must be connected to
 * readyRead before the HTTP server is, or the bytes would be gone when it looks.
 */
#include "connection_guard.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpSocket>
#include <algorithm>

namespace {

// The end of a request head: the first empty line, with or without its CR, as Qt's parser reads it.
qsizetype headEnd(const QByteArray &buffer, qsizetype *bodyStart)
{
    // For "A\r\n\r\nB" this returns 2, the newline that ends the last header line, and sets
    // bodyStart to 5, the "B". The returned head may thus end in a CR, which checkHead() trims
    // away.
    for (qsizetype i = buffer.indexOf('\n'); i >= 0; i = buffer.indexOf('\n', i + 1)) {
        qsizetype next = i + 1;
        if (next < buffer.size() && buffer[next] == '\r')
            ++next;
        if (next < buffer.size() && buffer[next] == '\n') {
            *bodyStart = next + 1;
            return i;
        }
    }
    return -1;
}

bool isAllowedHost(const QByteArray &host)
{
    static const QRegularExpression allowed(QStringLiteral("^(127\\.0\\.0\\.1|localhost|\\[::1\\])(:\\d{1,5})?$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return allowed.match(QString::fromLatin1(host)).hasMatch();
}

// A browser names the page that sent a request; only the cloud's own pages may.
bool isOwnOrigin(const QByteArray &origin, quint16 port)
{
    static const QRegularExpression own(QStringLiteral("^http://(127\\.0\\.0\\.1|localhost|\\[::1\\]):(\\d{1,5})$"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = own.match(QString::fromLatin1(origin));
    // The port must match too, so a page served by another program on this machine does not count
    // as the cloud's own.
    return match.hasMatch() && match.captured(2).toUInt() == port;
}

// The path as the router reads it: "/%61pi/..." is "/api/...".
QByteArray decodedPath(const QByteArray &target)
{
    // The query is cut off before decoding, so an encoded "%3F" stays part of the path:
    // "/a%3Fb?c=1" gives "/a?b".
    const qsizetype query = target.indexOf('?');
    return QByteArray::fromPercentEncoding(query < 0 ? target : target.left(query));
}

// A whole HTTP answer that ends the connection: {"message": ...} with its status.
QByteArray closingReply(int status, const QByteArray &reason, const QString &message)
{
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("message"), message}}).toJson(QJsonDocument::Compact);
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\nContent-Type: application/json\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

bool isWrite(const QByteArray &method)
{
    return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

} // namespace

GuardedTcpServer::GuardedTcpServer(ConnectionLimits limits, QObject *parent) : QTcpServer(parent), _limits(limits) {}

void GuardedTcpServer::incomingConnection(qintptr descriptor)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        // No guard or count exists yet for this socket, so deleting it is all the cleanup needed.
        delete socket;
        return;
    }
    if (_open >= _limits.maxConnections) {
        socket->write(closingReply(503, "Service Unavailable", QStringLiteral("Too many open connections.")));
        socket->disconnectFromHost();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        return;
    }
    // The socket lives on as an event socket after an upgrade; it counts until it is gone.
    ++_open;
    connect(socket, &QObject::destroyed, this, [this] { --_open; });
    // Connected before the HTTP server takes the socket, so the guard reads each chunk first.
    new ConnectionGuard(socket, _limits);
    addPendingConnection(socket);
}

ConnectionGuard::ConnectionGuard(QTcpSocket *socket, ConnectionLimits limits)
    : QObject(socket), _socket(socket), _limits(limits)
{
    // The handle is kept because it turns false once this connection is cut, which is how onIdle()
    // and onLate() notice that a WebSocket server has taken over.
    _reading = connect(socket, &QTcpSocket::readyRead, this, &ConnectionGuard::onReadyRead);
    // Once answer bytes go out the connection counts as idle again, and each further chunk
    // restarts the countdown, so a long download is not cut while it makes progress.
    connect(socket, &QTcpSocket::bytesWritten, this, [this] {
        _answering = false;
        _idle.start();
    });
    _idle.setSingleShot(true);
    _idle.setInterval(_limits.idleMs);
    connect(&_idle, &QTimer::timeout, this, &ConnectionGuard::onIdle);
    _idle.start();
    _deadline.setSingleShot(true);
    _deadline.setInterval(_limits.requestMs);
    connect(&_deadline, &QTimer::timeout, this, &ConnectionGuard::onLate);
}

void ConnectionGuard::onReadyRead()
{
    _idle.start();
    // Qt's HTTP server reads everything on each signal, after this slot: what is unread now is new.
    const auto refusal = take(_socket->peek(_socket->bytesAvailable()));
    if (refusal)
        refuse(*refusal);
}

std::optional<ConnectionGuard::Refusal> ConnectionGuard::take(const QByteArray &bytes)
{
    QByteArray rest = bytes;
    // One chunk may hold part of a request or several requests, so the loop alternates between
    // body and head until the bytes run out.
    while (!rest.isEmpty()) {
        if (_bodyLeft > 0) {
            // With 5 body bytes due and 8 at hand, 5 are consumed and the other 3 start the next
            // head. Body bytes are only counted, not stored.
            const qint64 taken = std::min<qint64>(_bodyLeft, rest.size());
            _bodyLeft -= taken;
            _answering = _bodyLeft == 0;
            if (_answering)
                _deadline.stop();
            rest.remove(0, taken);
            continue;
        }
        // Started only when not already running, so sending one more byte does not buy a slow
        // client more time.
        if (!_deadline.isActive())
            _deadline.start();
        _head += rest;
        rest.clear();
        // Blank lines ahead of a request line are dropped; otherwise headEnd() could take one for
        // the end of an empty head.
        while (_head.startsWith('\n') || _head.startsWith("\r\n"))
            _head.remove(0, _head.startsWith('\n') ? 1 : 2);
        qsizetype bodyStart = 0;
        const qsizetype end = headEnd(_head, &bodyStart);
        if (end < 0) {
            // Checked while the head is still incomplete, so a client that never sends the empty
            // line cannot make the buffer grow without bound.
            if (_head.size() > _limits.maxHeadBytes)
                return Refusal{431, "Request Header Fields Too Large", QStringLiteral("Request headers are too large.")};
            return std::nullopt;
        }
        if (end > _limits.maxHeadBytes)
            return Refusal{431, "Request Header Fields Too Large", QStringLiteral("Request headers are too large.")};
        if (auto refusal = checkHead(_head.left(end)))
            return refusal;
        rest = _head.mid(bodyStart);
        _head.clear();
        // checkHead() has just set _bodyLeft. At zero the request is already whole; otherwise the
        // deadline keeps running through the body.
        _answering = _bodyLeft == 0;
        if (_answering)
            _deadline.stop();
    }
    return std::nullopt;
}

std::optional<ConnectionGuard::Refusal> ConnectionGuard::checkHead(const QByteArray &head)
{
    const Refusal malformed{400, "Bad Request", QStringLiteral("Malformed request.")};
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> start = lines.first().trimmed().split(' ');
    if (start.size() != 3 || !start[1].startsWith('/'))
        return malformed;
    const QByteArray &method = start[0];
    const QByteArray &target = start[1];

    QByteArrayList hosts;
    QByteArrayList lengths;
    QByteArray contentType;
    QByteArray upgrade;
    QByteArrayList origins;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        const qsizetype colon = line.indexOf(':');
        // A folded line or a name with blanks is read differently by different parsers.
        if (line.startsWith(' ') || line.startsWith('\t') || colon <= 0 || line.left(colon).contains(' ')
            || line.left(colon).contains('\t'))
            return malformed;
        const QByteArray name = line.left(colon).toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "host")
            hosts.append(value);
        else if (name == "content-length")
            lengths.append(value);
        else if (name == "content-type")
            contentType = value;
        else if (name == "upgrade")
            upgrade = value;
        else if (name == "origin")
            origins.append(value);
        else if (name == "transfer-encoding")
            return Refusal{411, "Length Required", QStringLiteral("Request bodies need a Content-Length.")};
    }

    if (hosts.size() != 1 || !isAllowedHost(hosts.first()))
        return Refusal{421, "Misdirected Request",
                       QStringLiteral("Requests must be addressed to 127.0.0.1, localhost or [::1].")};
    if (lengths.size() > 1)
        return malformed;
    // A request without the header counts as having no body. Signs and blanks are refused, and 18
    // digits always fit in a qint64, so the conversion below cannot overflow.
    const QByteArray lengthText = lengths.value(0, "0");
    const bool digits = !lengthText.isEmpty() && lengthText.size() <= 18
        && std::all_of(lengthText.cbegin(), lengthText.cend(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits)
        return malformed;
    const qint64 length = lengthText.toLongLong();
    if (length > _limits.maxBodyBytes)
        return Refusal{413, "Payload Too Large",
                       QStringLiteral("Request body is larger than %1 bytes.").arg(_limits.maxBodyBytes)};
    // A missing Origin is accepted, since clients other than browsers usually send none.
    if (!origins.isEmpty() && (origins.size() > 1 || !isOwnOrigin(origins.first(), _socket->localPort())))
        return Refusal{403, "Forbidden", QStringLiteral("Requests from other web pages are refused.")};
    // The stand-in web pages' own forms post under "/web/"; nothing else may be a form.
    const QByteArray path = decodedPath(target);
    // The ".." test keeps a path such as "/web/../api/x" from passing as a form.
    const bool form = method == "POST" && path.startsWith("/web/") && !path.contains("..");
    // Parameters are ignored, so "application/json; charset=utf-8" passes. The rule looks at the
    // method alone: a DELETE without a body needs the header as well.
    if (isWrite(method) && !form && contentType.split(';').first().trimmed().toLower() != "application/json")
        return Refusal{415, "Unsupported Media Type",
                       QStringLiteral("Requests must send JSON with \"Content-Type: application/json\".")};
    // State changes only after every check has passed; take() uses this count to find where the
    // next request begins.
    _bodyLeft = length;
    if (upgrade.compare("websocket", Qt::CaseInsensitive) == 0)
        _upgrading = true;
    return std::nullopt;
}

void ConnectionGuard::refuse(const Refusal &refusal)
{
    // Nothing more of this connection reaches the HTTP server.
    QObject::disconnect(_socket, &QTcpSocket::readyRead, nullptr, nullptr);
    _idle.stop();
    _deadline.stop();
    // Drops the unread input, which nothing will read now that the readyRead connections are gone.
    _socket->readAll();
    _socket->write(closingReply(refusal.status, refusal.reason, refusal.message));
    _socket->disconnectFromHost();
}

void ConnectionGuard::onIdle()
{
    // The silence is the server's, not the client's: a request is still being worked on, so the
    // wait starts over.
    if (_answering) {
        _idle.start();
        return;
    }
    // Once the WebSocket server owns the connection, its own ping and close rules apply.
    if (_upgrading && !_reading) {
        deleteLater();
        return;
    }
    _socket->abort();
    // Deleting the socket also deletes this guard, its child, and lowers the server's count of
    // open connections.
    _socket->deleteLater();
}

void ConnectionGuard::onLate()
{
    // The deadline may still fire after a handover, and a 408 written then would corrupt the
    // WebSocket stream.
    if (_upgrading && !_reading)
        return;
    refuse(Refusal{408, "Request Timeout", QStringLiteral("The request did not arrive in time.")});
}

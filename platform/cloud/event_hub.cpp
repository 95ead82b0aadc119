/*
 * Admits WebSocket clients and pushes JSON events to them. accept ties each admitted socket to an
 * account, a device and a session in _clients, the list that pushes and closes walk. A closing
 * socket comes back through the disconnected signal to drop, which removes its entry and deletes
 * it.
 */
#include "event_hub.h"

#include "accounts.h"
#include "one_time_tokens.h"

#include <QJsonDocument>
#include <QUrlQuery>
#include <QWebSocket>

namespace {

QString compact(const QJsonObject &event)
{
    return QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact));
}

} // namespace

EventHub::EventHub(Accounts &accounts, OneTimeTokens &tokens, QObject *parent)
    : QObject(parent), _accounts(accounts), _tokens(tokens)
{
}

void EventHub::accept(std::unique_ptr<QWebSocket> owned)
{
    // Ownership passes from the unique_ptr to Qt's parent tree, so the socket is deleted by drop
    // or together with the hub.
    QWebSocket *socket = owned.release();
    socket->setParent(this);
    // Connected before the checks so that a refused socket is deleted too once it closes.
    connect(socket, &QWebSocket::disconnected, this, [this, socket] { drop(socket); });

    const QUrlQuery query(socket->requestUrl());
    const QString deviceId = query.queryItemValue(QStringLiteral("deviceId"), QUrl::FullyDecoded).trimmed();
    // The ticket is consumed before the device is compared, so a refusal further down has used it
    // up.
    const auto ticket = _tokens.consume(QStringLiteral("websocket"),
                                        query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded));
    // A bad ticket and a session that is not found both end as nullopt and get the same answer.
    const auto session = ticket ? _accounts.sessionByDigest(ticket->data.value(QStringLiteral("session")).toString())
                                : std::nullopt;
    if (!session) {
        refuse(socket, QStringLiteral("UNAUTHORIZED"), QStringLiteral("Invalid or expired WebSocket token."));
        return;
    }
    // The ticket names the device of the session that asked for it; only that device may use it.
    if (deviceId.isEmpty() || session->deviceId != deviceId || ticket->deviceId != deviceId) {
        refuse(socket, QStringLiteral("DEVICE_MISMATCH"), QStringLiteral("The device id does not match the session."));
        return;
    }
    if (session->revoked) {
        refuse(socket, QStringLiteral("DEVICE_REVOKED"), QStringLiteral("This device has been revoked."));
        return;
    }
    // A socket joins the list and has its messages read only after the checks, so a refused one
    // gets no events and no pong.
    _clients.append({socket, session->userId, deviceId, session->digest});
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this, socket](const QString &text) { onMessage(socket, text); });
}

void EventHub::refuse(QWebSocket *socket, const QString &code, const QString &message)
{
    socket->sendTextMessage(compact({{QStringLiteral("type"), QStringLiteral("error")},
                                     {QStringLiteral("code"), code},
                                     {QStringLiteral("message"), message}}));
    socket->close(QWebSocketProtocol::CloseCodePolicyViolated, message);
}

void EventHub::onMessage(QWebSocket *socket, const QString &text)
{
    // Text that is not a JSON object parses to an empty object and is ignored like an unknown
    // type.
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    if (message.value(QStringLiteral("type")).toString() == QLatin1String("ping"))
        socket->sendTextMessage(compact({{QStringLiteral("type"), QStringLiteral("pong")}}));
}

void EventHub::drop(QWebSocket *socket)
{
    _clients.removeIf([socket](const Client &client) { return client.socket == socket; });
    // Deletion is put off because this runs inside a signal of the same socket.
    socket->deleteLater();
}

int EventHub::pushToUser(qint64 userId, const QJsonObject &event)
{
    return pushToOthers(userId, {}, event);
}

int EventHub::pushToOthers(qint64 userId, const QString &exceptSessionDigest, const QJsonObject &event)
{
    const QString text = compact(event);
    int sent = 0;
    for (const Client &client : std::as_const(_clients)) {
        // With sessions A and B of one account connected once each, passing A sends to B alone and
        // returns 1. An empty digest excludes no session.
        if (client.userId == userId && (exceptSessionDigest.isEmpty() || client.sessionDigest != exceptSessionDigest)) {
            client.socket->sendTextMessage(text);
            ++sent;
        }
    }
    return sent;
}

int EventHub::pushToAll(const QJsonObject &event)
{
    const QString text = compact(event);
    for (const Client &client : std::as_const(_clients))
        client.socket->sendTextMessage(text);
    return static_cast<int>(_clients.size());
}

void EventHub::closeSession(const QString &sessionDigest)
{
    // Works on a copy, since a close that emits disconnected at once makes drop edit _clients
    // during the loop.
    const QList<Client> clients = _clients;
    for (const Client &client : clients) {
        if (client.sessionDigest == sessionDigest)
            client.socket->close(QWebSocketProtocol::CloseCodeNormal, QStringLiteral("Signed out."));
    }
}

void EventHub::closeDevice(qint64 userId, const QString &deviceId)
{
    const QList<Client> clients = _clients;
    for (const Client &client : clients) {
        if (client.userId == userId && client.deviceId == deviceId)
            client.socket->close(QWebSocketProtocol::CloseCodePolicyViolated,
                                 QStringLiteral("This device has been revoked."));
    }
}

int EventHub::dropDevice(qint64 userId, const QString &deviceId)
{
    QList<QWebSocket *> dropped;
    // Entries leave the list before any abort, so the drop that an abort triggers finds nothing to
    // remove and cannot change the list while removeIf runs.
    _clients.removeIf([&](const Client &client) {
        const bool match = client.userId == userId && client.deviceId == deviceId;
        if (match)
            dropped.append(client.socket);
        return match;
    });
    // abort ends the connection at once, without the closing handshake that close performs.
    for (QWebSocket *socket : std::as_const(dropped))
        socket->abort();
    return static_cast<int>(dropped.size());
}

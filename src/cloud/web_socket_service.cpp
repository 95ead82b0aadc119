/*
 * Keeps one event socket to the cloud open and turns its JSON messages into signals. connect(),
 * reconnect() and the retry timer all lead through startAttempt() to doConnect(), which awaits the
 * device id, a one-time token and the opening in turn; a failed attempt or a later closure leads
 * to scheduleReconnect(). _attempt numbers the attempts, and doConnect() compares its own number
 * after each wait, so an overtaken attempt gives way to the newer one. A set _token means that a
 * connection is wanted, and _channel is the current socket. Incoming text runs through onMessage()
 * to routeMessage().
 */
#include "cloud/web_socket_service.h"

#include "core/async.h"
#include "core/errors.h"
#include "core/failure_kind.h"
#include "core/json_read.h"
#include "cloud/sentry_reporter.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>
#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcWebSocket, "tarvex.websocket")

namespace {

const QString kWebSocketArea = QStringLiteral("websocket");
const QString kDefaultRevokedMessage = QStringLiteral("This device has been revoked.");

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // QHostAddress only parses literal addresses and looks up no names, so any host name other
    // than "localhost" gives a null address and counts as remote.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Text or absent; any other JSON type makes the message unreadable.
std::optional<QString> eventText(const QJsonObject &message, const QString &key)
{
    const QJsonValue value = message.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw FormatError(FailureKind::CloudInvalidResponse, QStringLiteral("Invalid ") + key + QLatin1Char('.'));
    return value.toString();
}

QString textOrEmpty(const QJsonObject &message, const QString &key)
{
    // Only an absent or null key becomes empty text; a value of another type still throws.
    return eventText(message, key).value_or(QString());
}

// A JSON integer as it is; nothing else is converted.
std::optional<qint64> strictInteger(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    // JSON has one number type, so 5 and 5.0 both give 5, while 5.5 and the text "5" give null.
    const double number = value.toDouble();
    if (std::trunc(number) != number)
        return std::nullopt;
    return static_cast<qint64>(number);
}

// Settles true once the socket is open, false when it fails or goes first.
FirstOutcome<bool>::Arm armOpen(QWebSocket *socket, const QUrl &url)
{
    return [socket, url](QObject *context, FirstOutcome<bool>::Settle settle) {
        // The handlers are attached before open(), so no outcome can slip by unseen. Several may
        // fire for one failure, such as an error followed by a disconnect.
        QObject::connect(socket, &QWebSocket::connected, context, [settle] { settle(true); });
        QObject::connect(socket, &QWebSocket::disconnected, context, [settle] { settle(false); });
        QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), context,
                         [settle] { settle(false); });
        // Ends the wait when the socket is deleted while it is still opening, as closeChannel()
        // may do.
        QObject::connect(socket, &QObject::destroyed, context, [settle] { settle(false); });
        socket->open(url);
    };
}

} // namespace

WebSocketService::WebSocketService(Sources sources, ErrorSink &errors, QObject *parent)
    : WebSocketService(std::move(sources), errors, Timing{}, parent)
{
}

WebSocketService::WebSocketService(Sources sources, ErrorSink &errors, Timing timing, QObject *parent)
    : QObject(parent), _sources(std::move(sources)), _errors(errors), _timing(std::move(timing)),
      _reconnectTimer(new QTimer(this)), _pingTimer(new QTimer(this))
{
    // One shot per failure: scheduleReconnect() arms the timer anew with the next delay.
    _reconnectTimer->setSingleShot(true);
    QObject::connect(_reconnectTimer, &QTimer::timeout, this, &WebSocketService::startAttempt);
    QObject::connect(_pingTimer, &QTimer::timeout, this, [this] { send({{QStringLiteral("type"), "ping"}}); });
}

WebSocketService::~WebSocketService() = default;

void WebSocketService::connect(const QString &token)
{
    // While a channel exists the call changes nothing, not even the token; to switch tokens, call
    // disconnect() first.
    if (_channel)
        return;
    _token = token;
    startAttempt();
}

void WebSocketService::reconnect()
{
    if (!_token)
        return;
    // Raised before the channel closes, so a doConnect() still waiting finds itself overtaken when
    // it resumes and schedules no retry of its own.
    ++_attempt;
    closeChannel();
    // A fresh count gives the new attempt the full number of retries, which also leads out of the
    // failed state.
    _retryCount = 0;
    startAttempt();
}

void WebSocketService::disconnect()
{
    // The new number overtakes a running attempt, and with the timer stopped and the token gone
    // nothing starts another. The status comes last, so a listener that reacts to it finds the
    // fields already reset.
    ++_attempt;
    _reconnectTimer->stop();
    _pingTimer->stop();
    _token.reset();
    closeChannel();
    _deviceId.reset();
    _retryCount = 0;
    setStatus(ws_status::kDisconnected);
}

QUrl WebSocketService::connectionUrl(const QString &address, const QString &oneTimeToken, const QString &deviceId)
{
    QUrl url(address);
    // The one-time token travels in the query, so a plain ws address is raised to wss unless it
    // points at this machine.
    if (url.scheme().compare(QLatin1String("ws"), Qt::CaseInsensitive) == 0 && !isLoopbackHost(url.host()))
        url.setScheme(QStringLiteral("wss"));
    QUrlQuery query;
    // QUrlQuery leaves a "+" as it is, which many servers read as a space. Encoded beforehand,
    // "a+b" travels as "a%2Bb".
    query.addQueryItem(QStringLiteral("token"), QString::fromLatin1(QUrl::toPercentEncoding(oneTimeToken)));
    query.addQueryItem(QStringLiteral("deviceId"), QString::fromLatin1(QUrl::toPercentEncoding(deviceId)));
    // This replaces any query the configured address already had.
    url.setQuery(query);
    return url;
}

QString WebSocketService::redactUri(const QUrl &url)
{
    QUrl copy(url);
    QUrlQuery query(copy);
    for (const QString &key : {QStringLiteral("token"), QStringLiteral("accessToken"), QStringLiteral("refreshToken")}) {
        // Only keys that are present are rewritten, and they move to the end:
        // "token=abc&deviceId=d1" is logged with deviceId=d1 first and the redacted token after
        // it.
        if (query.hasQueryItem(key)) {
            query.removeAllQueryItems(key);
            query.addQueryItem(key, QStringLiteral("[REDACTED]"));
        }
    }
    copy.setQuery(query);
    return copy.toString();
}

void WebSocketService::startAttempt()
{
    _tasks.start(doConnect(), kWebSocketArea, QStringLiteral("websocket.connect"));
}

QCoro::Task<> WebSocketService::doConnect()
{
    if (!_token)
        co_return;
    // A pending retry would only open a second socket next to this attempt's.
    _reconnectTimer->stop();
    setStatus(_retryCount == 0 ? ws_status::kConnecting : ws_status::kReconnecting);
    // From here on this attempt is the current one, and any attempt still waiting is overtaken.
    const quint64 attempt = ++_attempt;
    const TaskScope::Guard guard = _tasks.guard();
    // The socket can be deleted during a wait. The QPointer then turns null, which is why it is
    // tested again after the opening.
    QPointer<QWebSocket> socket;
    try {
        const QString deviceId = (co_await guard(_sources.deviceId())).trimmed();
        if (attempt != _attempt)
            co_return;
        if (deviceId.isEmpty())
            throw StateError(FailureKind::Unexpected,
                             QStringLiteral("A device identifier is required before opening the WebSocket connection."));
        // Kept for routeMessage(), which compares it with the ids in a revocation.
        _deviceId = deviceId;
        const QString oneTimeToken = co_await guard(_sources.oneTimeToken());
        if (attempt != _attempt)
            co_return;
        // The address is asked for on each attempt, so a changed one applies from the next
        // connection.
        const QUrl url = connectionUrl(_sources.address(), oneTimeToken, deviceId);
        qCInfo(lcWebSocket).noquote() << "[WS] connecting to:" << redactUri(url);

        socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
        // Set before the socket opens, so that reconnect() and disconnect() can close it while it
        // is still opening.
        _channel = socket;
        // Running out of time counts as false, the same as a failed opening.
        FirstOutcome<bool> opened(armOpen(socket, url), _timing.openTimeoutMs, false);
        const bool ready = co_await guard(opened);
        if (attempt != _attempt) {
            // Superseded while opening: the newer attempt or the disconnect owns the channel.
            if (_channel == socket)
                _channel = nullptr;
            if (socket) {
                socket->abort();
                socket->deleteLater();
            }
            co_return;
        }
        if (!ready) {
            // Without a socket error of its own, as after a timeout, or with the socket already
            // gone, the general text is used.
            const QString reason = socket && socket->error() != QAbstractSocket::UnknownSocketError
                ? socket->errorString()
                : QStringLiteral("The connection was not ready in time.");
            throw NetworkError(FailureKind::CloudUnreachable, reason);
        }

        QWebSocket *open = socket;
        // Attached only once the socket is open. Until then armOpen() watches it, so a failed
        // opening takes the catch branch alone and is not also handled as a closure.
        QObject::connect(open, &QWebSocket::textMessageReceived, this, &WebSocketService::onMessage);
        QObject::connect(open, &QWebSocket::binaryMessageReceived, this, [this] {
            _errors.report(FormatError(QStringLiteral("Binary frame on the event socket.")), kWebSocketArea,
                           QStringLiteral("websocket.handleMessage"));
        });
        QObject::connect(open, &QWebSocket::disconnected, this, [this, open] { handleSocketClosed(open); });
        // An error is often followed by a disconnect. The first call clears _channel and the
        // second returns at once, so one loss schedules one retry.
        QObject::connect(open, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this, open] { handleSocketClosed(open); });

        // Read before the count is reset; it keeps reconnected() from firing on a first
        // connection.
        const bool wasRetrying = _retryCount > 0;
        _retryCount = 0;
        setStatus(ws_status::kConnected);
        // The interval is at least one second: a value of 0 would make a timer that fires without
        // pause. 25 gives 25000 ms.
        _pingTimer->start(std::max(1, _sources.pingIntervalSeconds()) * 1000);
        if (wasRetrying)
            emit reconnected();
    } catch (const std::exception &error) {
        // This test must stay first in the handler: after a cancellation no member is touched any
        // more, only the local guard.
        if (guard.cancelled())
            co_return;
        qCWarning(lcWebSocket).noquote() << "[WS] connect failed:" << SentryReporter::scrubText(errorMessage(error));
        _errors.report(error, kWebSocketArea, QStringLiteral("websocket.connect"),
                       {{QStringLiteral("retry_count"), _retryCount},
                        {QStringLiteral("device_id_present"), _deviceId && !_deviceId->isEmpty()}});
        // Clearing _channel before abort() makes a disconnect signalled by it look stale to
        // handleSocketClosed(), so the retry is scheduled only once, below.
        if (socket && _channel == socket) {
            _channel = nullptr;
            socket->abort();
            socket->deleteLater();
        }
        // An overtaken attempt leaves the retry to the newer one, and without a token no
        // connection is wanted.
        if (attempt == _attempt && _token)
            scheduleReconnect();
    }
}

void WebSocketService::scheduleReconnect()
{
    // The token is kept when the retries run out, so reconnect() can still start over.
    if (_retryCount >= kMaxRetries) {
        setStatus(ws_status::kFailed);
        return;
    }
    setStatus(ws_status::kReconnecting);
    // The count picks the delay before it is raised: the first retry uses entry 0, the second
    // entry 1, and once the table ends its last entry repeats.
    const int delay = _timing.retryDelaysMs.value(std::min<int>(_retryCount, _timing.retryDelaysMs.size() - 1));
    ++_retryCount;
    _reconnectTimer->start(delay);
}

void WebSocketService::handleSocketClosed(QWebSocket *socket)
{
    // A socket that was replaced or closed on purpose is no longer _channel, and its late signals
    // must not disturb the current connection.
    if (socket != _channel)
        return;
    _channel = nullptr;
    // The socket is still emitting the signal that led here, so it may only be deleted later.
    socket->deleteLater();
    _pingTimer->stop();
    if (!_token)
        setStatus(ws_status::kDisconnected);
    else
        scheduleReconnect();
}

void WebSocketService::closeChannel()
{
    QWebSocket *socket = _channel;
    // Cleared before close(), so a disconnected signal it causes is ignored by
    // handleSocketClosed() and an intended closure starts no retry.
    _channel = nullptr;
    if (!socket)
        return;
    socket->close();
    socket->deleteLater();
}

void WebSocketService::send(const QJsonObject &message)
{
    if (!_channel)
        return;
    const QString text = QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
    // sendTextMessage() returns the number of bytes sent. A failure is reported, not thrown, and
    // the message is neither queued nor sent again.
    if (_channel->sendTextMessage(text) <= 0) {
        _errors.report(NetworkError(QStringLiteral("Could not send on the event socket.")), kWebSocketArea,
                       QStringLiteral("websocket.send"),
                       {{QStringLiteral("message_type"), json::textOf(message.value("type"))}});
    }
}

void WebSocketService::setStatus(const QString &status)
{
    // Stored before the signal, so a listener that reads the status sees the new value.
    _status = status;
    try {
        // An exception from a listener stops here. Thrown on into doConnect(), it would be taken
        // for a failed connection and close a working socket.
        emit statusChanged();
    } catch (const std::exception &error) {
        _errors.report(error, kWebSocketArea, QStringLiteral("websocket.notifyStatusListener"),
                       {{QStringLiteral("status"), status}});
    }
}

void WebSocketService::onMessage(const QString &text)
{
    try {
        QJsonParseError parseError{};
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
        if (parseError.error != QJsonParseError::NoError || !document.isObject())
            throw FormatError(FailureKind::CloudInvalidResponse, QStringLiteral("Event message is not a JSON object."));
        // Whatever routing throws is reported below and costs only this message; the socket stays
        // open.
        routeMessage(document.object());
    } catch (const std::exception &error) {
        _errors.report(error, kWebSocketArea, QStringLiteral("websocket.handleMessage"));
    }
}

void WebSocketService::routeMessage(const QJsonObject &message)
{
    const QString type = textOrEmpty(message, QStringLiteral("type"));
    // Sent ahead of the specific signals and for types not known below too, so a general listener
    // sees them all.
    emit messageReceived(type, message);

    if (type == QLatin1String("device-revoked")
        || (type == QLatin1String("error") && eventText(message, QStringLiteral("code")) == QLatin1String("DEVICE_REVOKED"))) {
        const QJsonValue deviceIds = message.value(QStringLiteral("deviceIds"));
        // A list limits the revocation to the devices it names: with the own id "d2", ["d1","d2"]
        // applies and ["d1"] is ignored. Without a list the message is taken to mean this device.
        if (deviceIds.isArray()) {
            const QJsonArray ids = deviceIds.toArray();
            const bool ours = _deviceId && std::any_of(ids.begin(), ids.end(), [this](const QJsonValue &id) {
                                  return id.isString() && id.toString() == *_deviceId;
                              });
            if (!ours)
                return;
        }
        const QString text = eventText(message, QStringLiteral("data")).value_or(kDefaultRevokedMessage);
        // Comes before the signal, so listeners find the connection closed and no retry pending.
        // It also clears _deviceId, which is why the ids are compared earlier.
        disconnect();
        emit deviceRevoked(text);
    } else if (type == QLatin1String("session-created")) {
        const auto sessionId = eventText(message, QStringLiteral("sessionId"));
        const auto hostId = strictInteger(message.value(QStringLiteral("hostId")));
        const QString label = textOrEmpty(message, QStringLiteral("hostLabel"));
        // Both ids are required, and without them only the general signal goes out; the workspace
        // id is read leniently and does not hold the signal back.
        if (sessionId && hostId)
            emit sessionCreated(*sessionId, *hostId, label, json::lenientInteger(message.value(QStringLiteral("workspaceId"))));
    } else if (type == QLatin1String("session-destroyed")) {
        const auto sessionId = eventText(message, QStringLiteral("sessionId"));
        if (sessionId)
            emit sessionDestroyed(*sessionId);
    } else if (type == QLatin1String("data-changed")) {
        const QString resource = textOrEmpty(message, QStringLiteral("resource"));
        if (resource == QLatin1String("settings")) {
            QMap<QString, QString> settings;
            const QJsonObject object = message.value(QStringLiteral("settings")).toObject();
            for (auto it = object.begin(); it != object.end(); ++it)
                settings.insert(it.key(), json::textOf(it.value()));
            // The values go out ahead of dataChanged(), and only when there are some;
            // dataChanged() follows for every resource, settings included.
            if (!settings.isEmpty())
                emit settingsChanged(settings);
        }
        emit dataChanged(resource, message);
    } else if (type == QLatin1String("maintenance-notice-changed")) {
        const QJsonValue notice = message.value(QStringLiteral("maintenanceNotice"));
        if (notice.isObject())
            emit maintenanceNoticeChanged(notice.toObject());
    } else if (type == QLatin1String("account-updated-by-admin")) {
        emit accountUpdated(type, message);
    } else if (type == QLatin1String("host-access-revoked") || type == QLatin1String("host-access-granted")) {
        const auto hostId = strictInteger(message.value(QStringLiteral("hostId")));
        const QString label = textOrEmpty(message, QStringLiteral("hostLabel"));
        // Without a whole-number host id neither signal is sent.
        if (hostId && type == QLatin1String("host-access-granted"))
            emit hostAccessGranted(*hostId, label);
        else if (hostId)
            emit hostAccessRevoked(*hostId, label);
    } else if (type.startsWith(QLatin1String("key-access-")) || type.startsWith(QLatin1String("snippet-access-"))) {
        // One branch serves four types: "key-access-granted" reads keyId and keyName and reports a
        // grant for "keys", while "snippet-access-revoked" reads snippetId and snippetName and
        // reports a loss for "snippets". Any other ending is ignored.
        const bool key = type.startsWith(QLatin1String("key-"));
        const bool granted = type.endsWith(QLatin1String("-granted"));
        if (!granted && !type.endsWith(QLatin1String("-revoked")))
            return;
        const auto id = strictInteger(message.value(key ? QStringLiteral("keyId") : QStringLiteral("snippetId")));
        const QString name = textOrEmpty(message, key ? QStringLiteral("keyName") : QStringLiteral("snippetName"));
        const QString resource = key ? QStringLiteral("keys") : QStringLiteral("snippets");
        if (id && granted)
            emit accessGranted(resource, *id, name);
        else if (id)
            emit accessRevoked(resource, *id, name);
    } else if (type == QLatin1String("port-forwarding-rules-removed")) {
        const auto hostId = strictInteger(message.value(QStringLiteral("hostId")));
        const auto count = strictInteger(message.value(QStringLiteral("count")));
        const QString label = textOrEmpty(message, QStringLiteral("hostLabel"));
        // A count of 0 is still passed on; only a missing or non-integer value holds the signal
        // back.
        if (hostId && count)
            emit portForwardingRulesRemoved(*hostId, label, *count);
    }
}

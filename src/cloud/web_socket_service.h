#pragma once

#include "core/task_scope.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class ErrorSink;
class QTimer;
class QWebSocket;

namespace ws_status {
inline const QString kDisconnected = QStringLiteral("disconnected");
inline const QString kConnecting = QStringLiteral("connecting");
inline const QString kReconnecting = QStringLiteral("reconnecting");
inline const QString kConnected = QStringLiteral("connected");
inline const QString kFailed = QStringLiteral("failed");
} // namespace ws_status

// The event socket to the cloud while a user is signed in: one-time token per
// attempt, pings, a reconnect schedule, and one typed signal per event kind; each
// subscriber connects to the events it needs.
class WebSocketService : public QObject {
    Q_OBJECT
public:
    // Asked afresh when needed: the address and token at every attempt, the ping
    // interval at every successful connection.
    struct Sources {
        std::function<QString()> address;
        std::function<int()> pingIntervalSeconds;
        std::function<QCoro::Task<QString>()> oneTimeToken;
        std::function<QCoro::Task<QString>()> deviceId;
    };
    struct Timing {
        QList<int> retryDelaysMs{1000, 2000, 4000, 8000, 15000};
        int openTimeoutMs = 8000;
    };
    static constexpr int kMaxRetries = 5;

    WebSocketService(Sources sources, ErrorSink &errors, QObject *parent = nullptr);
    WebSocketService(Sources sources, ErrorSink &errors, Timing timing, QObject *parent = nullptr);
    ~WebSocketService() override;

    void connect(const QString &token);
    void reconnect();
    void disconnect();

    const QString &status() const { return _status; }
    const std::optional<QString> &deviceId() const { return _deviceId; }

    // The address an attempt opens: the configured one with its query replaced by the
    // one-time token and the device id. The token travels in the query, so any host
    // but this machine gets TLS (ws becomes wss).
    static QUrl connectionUrl(const QString &address, const QString &oneTimeToken, const QString &deviceId);
    static QString redactUri(const QUrl &url);

signals:
    void statusChanged();
    // Every message, by its "type": a feature handles its own types without a signal here.
    void messageReceived(const QString &type, const QJsonObject &message);
    // This device was revoked; the socket has closed by the time subscribers run.
    void deviceRevoked(const QString &message);
    void settingsChanged(const QMap<QString, QString> &settings);
    void maintenanceNoticeChanged(const QJsonObject &notice);
    void dataChanged(const QString &resource, const QJsonObject &message);
    void sessionCreated(const QString &sessionId, qint64 hostId, const QString &hostLabel,
                        std::optional<qint64> workspaceId);
    void sessionDestroyed(const QString &sessionId);
    void accountUpdated(const QString &type, const QJsonObject &message);
    void hostAccessGranted(qint64 hostId, const QString &hostLabel);
    void hostAccessRevoked(qint64 hostId, const QString &hostLabel);
    void accessGranted(const QString &resource, qint64 id, const QString &name);
    void accessRevoked(const QString &resource, qint64 id, const QString &name);
    void portForwardingRulesRemoved(qint64 hostId, const QString &hostLabel, qint64 count);
    // machineId: the device's id in "/machines", when the event names it.
    void reconnected();

private:
    QCoro::Task<> doConnect();
    void startAttempt();
    void scheduleReconnect();
    void handleSocketClosed(QWebSocket *socket);
    void onMessage(const QString &text);
    void routeMessage(const QJsonObject &message);
    void send(const QJsonObject &message);
    void setStatus(const QString &status);
    void closeChannel();

    Sources _sources;
    ErrorSink &_errors;
    Timing _timing;
    std::optional<QString> _token;
    std::optional<QString> _deviceId;
    QString _status = ws_status::kDisconnected;
    QPointer<QWebSocket> _channel;
    int _retryCount = 0;
    // Every start and every end of a connection moves the generation on; an attempt
    // that finds it moved after an await is superseded and touches nothing.
    quint64 _attempt = 0;
    QTimer *_reconnectTimer;
    QTimer *_pingTimer;
    TaskScope _tasks;
};

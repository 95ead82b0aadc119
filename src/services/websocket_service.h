#pragma once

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
// attempt, pings, a reconnect schedule, and one handler slot per event kind.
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

    explicit WebSocketService(Sources sources, QObject *parent = nullptr);
    WebSocketService(Sources sources, Timing timing, QObject *parent = nullptr);
    ~WebSocketService() override;

    void connect(const QString &token);
    void reconnect();
    void disconnect();

    void addStatusListener(QObject *owner, std::function<void()> listener);
    void removeStatusListener(QObject *owner);

    const QString &status() const { return _status; }
    const std::optional<QString> &deviceId() const { return _deviceId; }

    // The address an attempt opens: the configured one with its query replaced by the
    // one-time token and the device id. The token travels in the query, so any host
    // but this machine gets TLS (ws becomes wss).
    static QUrl connectionUrl(const QString &address, const QString &oneTimeToken, const QString &deviceId);
    static QString redactUri(const QUrl &url);

    std::function<void(const QString &message)> onDeviceRevoked;
    std::function<void(const QMap<QString, QString> &settings)> onSettingsChanged;
    std::function<void(const QJsonObject &notice)> onMaintenanceNoticeChanged;
    std::function<void(const QString &resource, const QJsonObject &message)> onDataChanged;
    std::function<void(const QString &sessionId, qint64 hostId, const QString &hostLabel,
                       std::optional<qint64> workspaceId)> onSessionCreated;
    std::function<void(const QString &sessionId)> onSessionDestroyed;
    std::function<void(const QJsonObject &message)> onMonitorStatus;
    std::function<void(qint64 monitorId, qint64 hostId)> onMonitorDeleted;
    std::function<void(const QString &type, const QJsonObject &message)> onAccountUpdated;
    std::function<void(qint64 hostId, const QString &hostLabel)> onHostAccessGranted;
    std::function<void(qint64 hostId, const QString &hostLabel)> onHostAccessRevoked;
    std::function<void(const QString &resource, qint64 id, const QString &name)> onAccessGranted;
    std::function<void(const QString &resource, qint64 id, const QString &name)> onAccessRevoked;
    std::function<void(qint64 hostId, const QString &hostLabel, qint64 count)> onPortForwardingRulesRemoved;
    std::function<void(const QString &status, const QString &ip, const QString &hostname, const QString &reason,
                       const QString &profileId)> onVpnStatus;
    std::function<void()> onReconnected;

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
    Timing _timing;
    std::optional<QString> _token;
    std::optional<QString> _deviceId;
    QString _status = ws_status::kDisconnected;
    QPointer<QWebSocket> _channel;
    int _retryCount = 0;
    quint64 _attempt = 0;
    QTimer *_reconnectTimer;
    QTimer *_pingTimer;
    QList<QPair<QPointer<QObject>, std::function<void()>>> _statusListeners;
};

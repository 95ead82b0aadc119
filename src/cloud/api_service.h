#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// The app's only door to the cloud REST API.
class ApiService : public QObject {
    Q_OBJECT
public:
    static constexpr int kTimeoutMs = 12000;
    // Replies are JSON records and lists; anything larger is refused as it arrives.
    static constexpr qint64 kMaxReplyBytes = 4 * 1024 * 1024;
    // What Qt may hold for a reply before it is taken.
    static constexpr qint64 kReadChunkBytes = 64 * 1024;

    explicit ApiService(QString baseUrl, QObject *parent = nullptr, int timeoutMs = kTimeoutMs);
    ~ApiService() override;

    const std::optional<QString> &token() const { return _token; }
    void setToken(std::optional<QString> token) { _token = std::move(token); }
    const QString &baseUrl() const { return _baseUrl; }

    QCoro::Task<QJsonObject> get(QString path);
    QCoro::Task<QJsonArray> getList(QString path);
    // A list reply that arrived whole and was not refused, its body not decoded yet:
    // decode() gives the list or throws as getList does, on any thread (a list of
    // thousands of records is decoded on the thread pool, not on the one that paints).
    struct ListReply {
        int status = 0;
        QByteArray body;
        QJsonArray decode() const;
    };
    QCoro::Task<ListReply> getListReply(QString path);
    QCoro::Task<QJsonObject> post(QString path, std::optional<QJsonObject> body = std::nullopt);
    QCoro::Task<QJsonObject> put(QString path, QJsonObject body);
    QCoro::Task<QJsonObject> del(QString path);
    QCoro::Task<QString> websocketToken();

signals:
    // A request was refused because this device is revoked (sign-in requests excepted).
    void deviceRevoked(const QString &message);

private:
    struct Reply {
        int status = 0;
        QByteArray body;
    };

    QNetworkRequest request(const QString &path) const;
    QCoro::Task<Reply> send(QByteArray verb, QString path, std::optional<QByteArray> body);
    QJsonObject handleResponse(const QString &path, const Reply &reply, bool signalRevocation);

    QString _baseUrl;
    int _timeoutMs;
    std::optional<QString> _token;
    QNetworkAccessManager *_network;
};

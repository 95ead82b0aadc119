#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>

class Accounts;
class OneTimeTokens;
class QWebSocket;

// The event sockets: each is opened with a one-time ticket and the device id in its query,
// answers "ping", and receives the account's pushed events.
class EventHub : public QObject {
    Q_OBJECT
public:
    EventHub(Accounts &accounts, OneTimeTokens &tokens, QObject *parent = nullptr);

    void accept(std::unique_ptr<QWebSocket> socket);

    // Each returns the number of sockets the event was sent to.
    int pushToUser(qint64 userId, const QJsonObject &event);
    int pushToAll(const QJsonObject &event);
    // To the account's sockets but those of the session that made the change: its other
    // devices, and other app instances signed in on the same device.
    int pushToOthers(qint64 userId, const QString &exceptSessionDigest, const QJsonObject &event);

    void closeSession(const QString &sessionDigest);
    void closeDevice(qint64 userId, const QString &deviceId);
    // Ends the device's sockets as a lost network would; nothing more is sent to them.
    int dropDevice(qint64 userId, const QString &deviceId);

private:
    struct Client {
        QWebSocket *socket;
        qint64 userId;
        QString deviceId;
        QString sessionDigest;
    };

    void refuse(QWebSocket *socket, const QString &code, const QString &message);
    void onMessage(QWebSocket *socket, const QString &text);
    void drop(QWebSocket *socket);

    Accounts &_accounts;
    OneTimeTokens &_tokens;
    QList<Client> _clients;
};

#pragma once

#include "cloud_secrets.h"

#include <QHttpServerRequest>
#include <QJsonObject>
#include <QSqlRecord>
#include <QString>
#include <functional>
#include <optional>

class CloudDatabase;

// The bearer session behind a request.
struct Session {
    qint64 userId = 0;
    QString deviceId;
    QString digest;
};

// Accounts, their sessions (bearer tokens, kept as keyed digests) and their devices.
class Accounts {
public:
    struct NewUser {
        QString email;
        QString name;
        QString passwordHash;
        QString authProvider = QStringLiteral("email");
        QString userCategory;
        std::optional<qint64> companyId;
    };

    Accounts(CloudDatabase &db, const ServerKey &key, secrets::PasswordLimits passwordLimits);

    qint64 createUser(const NewUser &user);
    std::optional<qint64> userIdByEmail(const QString &email);
    std::optional<QSqlRecord> user(qint64 userId);
    // The account as the app reads it; absent values are left out, never null.
    QJsonObject userJson(qint64 userId);

    QString hashPassword(const QString &password) const;
    bool checkPassword(qint64 userId, const QString &password);
    void setPassword(qint64 userId, const QString &password);

    // A new session for a device; refused with 403 DEVICE_REVOKED for a revoked device.
    QString openSession(qint64 userId, const QString &deviceId, const QString &platform);
    // {"token", "user"}: the reply of every finished sign-in.
    QJsonObject signInReply(qint64 userId, const QString &deviceId, const QString &platform);
    // The session of the request's bearer token: 401 without a live one, 403 DEVICE_REVOKED
    // when its device was revoked.
    Session requireSession(const QHttpServerRequest &request);
    // The live session of the bearer token, revoked device or not.
    std::optional<Session> bearerSession(const QHttpServerRequest &request);
    std::optional<Session> sessionByDigest(const QString &digest);
    void closeSession(const Session &session);
    void closeAllSessions(qint64 userId);

    bool isDeviceRevoked(qint64 userId, const QString &deviceId);
    void revokeDevice(qint64 userId, const QString &deviceId);

    // Told of every session that ends, so its event sockets close too.
    std::function<void(const QString &digest)> onSessionClosed;

private:
    CloudDatabase &_db;
    const ServerKey &_key;
    secrets::PasswordLimits _passwordLimits;
};

[[noreturn]] void throwDeviceRevoked();

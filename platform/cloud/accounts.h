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
    // Ended by the revocation of its device; kept so its requests learn why.
    bool revoked = false;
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

    Accounts(CloudDatabase &db, const ServerKey &key);

    qint64 createUser(const NewUser &user);
    std::optional<qint64> userIdByEmail(const QString &email);
    std::optional<QSqlRecord> user(qint64 userId);
    // How the account signs in: "email" (password), "google" or "sso".
    QString authProvider(qint64 userId);
    // The account as the app reads it; absent values are left out, never null.
    QJsonObject userJson(qint64 userId);

    // The Argon2id string of a password account; empty for accounts that sign in elsewhere.
    QString passwordHash(qint64 userId);
    void setPasswordHash(qint64 userId, const QString &hash);

    // A new session for a device. A sign-in brings a revoked device back: revocation ends
    // the device's sessions, it does not ban the machine.
    QString openSession(qint64 userId, const QString &deviceId, const QString &platform);
    // {"token", "user"}: the reply of every finished sign-in.
    QJsonObject signInReply(qint64 userId, const QString &deviceId, const QString &platform);
    // The session of the request's bearer token: 401 without a live one, 403 DEVICE_REVOKED
    // when its device was revoked since it began.
    Session requireSession(const QHttpServerRequest &request);
    // The session of the bearer token, revoked or not.
    std::optional<Session> bearerSession(const QHttpServerRequest &request);
    std::optional<Session> sessionByDigest(const QString &digest);
    void closeSession(const Session &session);
    void closeAllSessions(qint64 userId);

    // Marks the device revoked and ends every session it has.
    void revokeDevice(qint64 userId, const QString &deviceId);

    // Told of every session that ends, so its event sockets close too.
    std::function<void(const QString &digest)> onSessionClosed;

private:
    CloudDatabase &_db;
    const ServerKey &_key;
};

[[noreturn]] void throwDeviceRevoked();

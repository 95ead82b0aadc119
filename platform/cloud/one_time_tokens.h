#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

class CloudDatabase;
class ServerKey;

// Short-lived single-use tokens (WebSocket tickets, login challenges, reset tokens,
// authorization codes, SSO flows, web hand-offs), kept as keyed digests only.
class OneTimeTokens {
public:
    struct Entry {
        qint64 userId = 0;
        QString deviceId;
        QJsonObject data;
        QString digest;
    };

    OneTimeTokens(CloudDatabase &db, const ServerKey &key);

    QString issue(const QString &purpose, qint64 userId, const QString &deviceId, const QJsonObject &data,
                  int lifetimeSeconds);
    // Finds a live token and removes it.
    std::optional<Entry> consume(const QString &purpose, const QString &token);
    // Finds a live token and keeps it (for challenges that allow a few tries).
    std::optional<Entry> peek(const QString &purpose, const QString &token);
    // Counts a wrong answer to a challenge; the token dies at the limit.
    void countFailure(const Entry &entry, int maxFailures);
    void remove(const Entry &entry);

private:
    CloudDatabase &_db;
    const ServerKey &_key;
};

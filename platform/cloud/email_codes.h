#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

class CloudDatabase;
class ServerKey;

// Six-digit codes "sent" by e-mail (written to the log), one live code per purpose and address.
class EmailCodes {
public:
    static constexpr int kLifetimeSeconds = 15 * 60;
    static constexpr int kMaxFailures = 5;

    EmailCodes(CloudDatabase &db, const ServerKey &key);

    // Replaces any earlier code; returns the new one for the mail.
    QString issue(const QString &purpose, const QString &email, const QJsonObject &data = {});
    // The data given at issue when the code is right (the code is then used up); a wrong
    // code counts a failure and the code dies after kMaxFailures.
    std::optional<QJsonObject> verify(const QString &purpose, const QString &email, const QString &code);

private:
    CloudDatabase &_db;
    const ServerKey &_key;
};

#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

// An SSH key of the account. In the list it is as the cloud sends it (a sealed key has
// no private part); KeysNotifier::getById gives an opened copy for one operation.
struct SshKey {
    qint64 id = 0;
    QString name;
    std::optional<QString> privateKey;
    std::optional<QString> publicKey;
    std::optional<QString> passphrase;
    std::optional<QString> encryptedBlob;
    std::optional<QString> nonce;
    std::optional<QString> encryptedKey;
    bool isTeamKey = false;
    std::optional<QString> projectName;
    std::optional<QString> createdAt;

    // Throws StateError("Invalid <key>.") for a missing id or a value of the wrong JSON type.
    static SshKey fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    // All three sealed fields present and non-empty.
    bool encrypted() const;

    bool operator==(const SshKey &) const = default;
};

#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

// The signed-in account as the cloud describes it.
struct User {
    qint64 id = 0;
    std::optional<QString> uid;
    QString email;
    std::optional<QString> name;
    QString role = QStringLiteral("user");
    std::optional<QString> userCategory;
    std::optional<QString> avatarUrl;
    bool vaultSetup = false;
    // Vault key material: public key, private key sealed under the master key, and
    // the salt and nonce of that seal (all Base64).
    std::optional<QString> publicKey;
    std::optional<QString> encryptedPrivateKey;
    std::optional<QString> privateKeySalt;
    std::optional<QString> privateKeyNonce;

    // Throws StateError ("Invalid <key>.") when a required key is missing or a key
    // holds the wrong JSON type.
    static User fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

    bool hasVaultData() const;
    bool isCompanyWorker() const;

    bool operator==(const User &) const = default;
};

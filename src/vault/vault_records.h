#pragma once

#include <QJsonObject>
#include <QString>

// Every field is standard padded Base64.

// The vault as the cloud stores it: the key pair with its secret half sealed under
// the master key.
struct VaultSetupPayload {
    QString publicKey;
    QString encryptedPrivateKey;
    QString privateKeySalt;
    QString privateKeyNonce;

    QJsonObject toJson() const
    {
        return {{QStringLiteral("public_key"), publicKey},
                {QStringLiteral("encrypted_private_key"), encryptedPrivateKey},
                {QStringLiteral("private_key_salt"), privateKeySalt},
                {QStringLiteral("private_key_nonce"), privateKeyNonce}};
    }
};

// One secret-box encryption.
struct SodiumCipherText {
    QString cipherText;
    QString nonce;
};

// A sealed triple: the record's secret fields encrypted under a fresh item key, and
// that item key sealed to a public key.
struct EncryptedVaultItem {
    QString encryptedBlob;
    QString nonce;
    QString encryptedKey;
};

// The sealed triple of host credentials, made the same way.
struct EncryptedHostCredentials {
    QString encryptedBlob;
    QString nonce;
    QString encryptedHostKey;
};

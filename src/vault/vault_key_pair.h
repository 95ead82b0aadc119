#pragma once

#include "vault/guarded_key.h"

#include <QByteArray>
#include <QString>

// An X25519 key pair: the public key as plain bytes, the secret key guarded.
class VaultKeyPair {
public:
    VaultKeyPair(QByteArray publicKey, GuardedKey secretKey)
        : _publicKey(std::move(publicKey)), _secretKey(std::move(secretKey)) {}

    const QByteArray &publicKey() const { return _publicKey; }
    const GuardedKey &secretKey() const { return _secretKey; }
    // The sealing target of the owner's own records.
    QString publicKeyBase64() const;

private:
    QByteArray _publicKey;
    GuardedKey _secretKey;
};

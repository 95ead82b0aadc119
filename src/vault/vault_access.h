#pragma once

#include <QJsonObject>
#include <QString>
#include <exception>
#include <optional>
#include <qcoro/qcorotask.h>

#include "vault/vault_records.h"

class SodiumCryptoProvider;
class VaultNotifier;

// What the list holders need to open sealed records with the user's vault key pair.
struct VaultAccess {
    VaultNotifier &vault;
    SodiumCryptoProvider &crypto;

    bool unlocked() const;
    // Opens a sealed item (decryptVaultItem); none while the vault is locked. Throws when
    // the triple does not open.
    QCoro::Task<std::optional<QJsonObject>> openItem(QString encryptedBlob, QString encryptedKey,
                                                     QString nonce) const;
    // Seals an item for the vault's own public key; none while the vault is locked.
    QCoro::Task<std::optional<EncryptedVaultItem>> sealItem(QJsonObject item) const;
};

// The kind of a failure, recorded on a record that did not open ("decrypt_error").
QString failureKind(const std::exception &failure);

#pragma once

#include "vault/guarded_key.h"
#include "vault/password_hash_limits.h"
#include "vault/vault_key_pair.h"
#include "vault/vault_records.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <qcoro/qcorotask.h>

// A new vault: the record the cloud keeps, and the key pair it seals, open.
struct CreatedVault {
    VaultSetupPayload payload;
    VaultKeyPair keyPair;
};

// The one place that encrypts and decrypts: the master-key derivation, the vault key
// pair and the sealed triples of every secret record. Holds no keys. Used from the UI
// thread; only the derivation runs on a worker thread.
class SodiumCryptoService {
public:
    // Initialises libsodium once for the process; throws SodiumError when it cannot.
    static void initialiseLibrary();

    explicit SodiumCryptoService(PasswordHashLimits limits = PasswordHashLimits::moderate());

    QCoro::Task<GuardedKey> deriveMasterKey(QString masterPassword, QByteArray salt) const;
    // Derives the master key once and seals a new key pair with it.
    QCoro::Task<CreatedVault> createVault(QString masterPassword) const;
    QCoro::Task<VaultKeyPair> unlockVault(QString encryptedPrivateKey, QString masterPassword,
                                          QString privateKeyNonce, QString privateKeySalt,
                                          QString publicKey) const;
    QCoro::Task<VaultKeyPair> restoreVaultKeyPair(QString publicKey, QString secretKey) const;

    VaultKeyPair randomBoxKeyPair() const;
    GuardedKey randomSecretKey() const;

    SodiumCipherText encryptBytes(const GuardedKey &key, const QByteArray &plainText) const;
    QByteArray decryptBytes(const QString &cipherText, const GuardedKey &key, const QString &nonce) const;

    EncryptedVaultItem encryptVaultItem(const QJsonObject &item, const QString &publicKey) const;
    EncryptedVaultItem encryptVaultItemWithExistingKey(const QJsonObject &item, const QString &encryptedKey,
                                                       const VaultKeyPair &keyPair) const;
    QJsonObject decryptVaultItem(const QString &encryptedBlob, const QString &encryptedKey,
                                 const QString &nonce, const VaultKeyPair &keyPair) const;

    EncryptedHostCredentials encryptHostCredentials(const QJsonObject &credentials,
                                                    const QString &publicKey) const;
    QJsonObject decryptHostCredentials(const QString &encryptedBlob, const QString &encryptedHostKey,
                                       const QString &nonce, const VaultKeyPair &keyPair) const;

    static int pwhashSaltBytes();
    static int secretBoxNonceBytes();

private:
    struct Sealed {
        SodiumCipherText cipher;
        QString sealedKey;
    };
    Sealed seal(const QJsonObject &item, const QString &publicKey) const;
    QJsonObject open(const QString &encryptedBlob, const QString &sealedKey, const QString &nonce,
                     const VaultKeyPair &keyPair) const;
    GuardedKey openItemKey(const QString &sealedKey, const VaultKeyPair &keyPair) const;
    // Seal-and-open check that the secret key belongs to the public key.
    bool verifyBoxKeyPair(const VaultKeyPair &keyPair) const;

    PasswordHashLimits _limits;
};

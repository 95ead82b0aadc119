/*
 * Joins the vault state to the crypto service. Each operation first takes the key it needs from
 * the current state and returns nullopt when there is none; only then does it await the service
 * and do the work. Failures in the service pass through to the caller as exceptions, which
 * failureKind turns into short names.
 */
#include "vault/vault_access.h"

#include "vault/vault_notifier.h"
#include "vault/crypto_errors.h"
#include "vault/sodium_crypto_provider.h"
#include "vault/sodium_crypto_service.h"

bool VaultAccess::unlocked() const
{
    return vault.state().isUnlocked();
}

QCoro::Task<std::optional<QJsonObject>> VaultAccess::openItem(QString encryptedBlob, QString encryptedKey,
                                                               QString nonce) const
{
    // The pair is kept for this operation only; a lock meanwhile lets it go afterwards.
    const auto keyPair = vault.state().keyPair;
    if (!keyPair)
        co_return std::nullopt;
    SodiumCryptoService *service = co_await crypto.get();
    co_return service->decryptVaultItem(encryptedBlob, encryptedKey, nonce, *keyPair);
}

QCoro::Task<std::optional<EncryptedVaultItem>> VaultAccess::sealItem(QJsonObject item) const
{
    // The key is copied before the await, so a lock during the wait does not change the target of
    // this seal.
    const auto publicKey = vault.state().publicKey();
    if (!publicKey || publicKey->isEmpty())
        co_return std::nullopt;
    SodiumCryptoService *service = co_await crypto.get();
    co_return service->encryptVaultItem(item, *publicKey);
}

QString failureKind(const std::exception &failure)
{
    // A dynamic_cast also matches derived types, so the first hit in this order names the failure.
    if (dynamic_cast<const SodiumError *>(&failure))
        return QStringLiteral("SodiumError");
    if (dynamic_cast<const ArgumentError *>(&failure))
        return QStringLiteral("ArgumentError");
    if (dynamic_cast<const FormatError *>(&failure))
        return QStringLiteral("FormatError");
    if (dynamic_cast<const StateError *>(&failure))
        return QStringLiteral("StateError");
    return QStringLiteral("Error");
}

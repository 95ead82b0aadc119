/*
 * Stores the unlocked key pair for later and uses it to unlock without the master password.
 * rememberAfterUnlock writes or removes the stored pair; restore runs the local check, reads the
 * pair back, compares its public key with the user's and hands the rebuilt pair to the vault.
 * These are coroutines that hold references to the services, so the services must outlive them,
 * and restore checks after its waits that the session is still the one it began in.
 */
#include "features/account/vault_remembered_key.h"

#include "session/auth_notifier.h"
#include "vault/vault_notifier.h"
#include "session/local_authentication.h"
#include "core/error_sink.h"
#include "vault/sodium_base64.h"
#include "vault/sodium_crypto_provider.h"
#include "vault/sodium_crypto_service.h"
#include "storage/storage_service.h"

namespace VaultRememberedKey {

namespace {

const QString kAuthenticationReason = QStringLiteral("Authenticate to unlock your vault in Tarvex.");

} // namespace

// The shared pointer is taken by value so that the coroutine keeps the key pair alive while it
// waits on the storage.
QCoro::Task<bool> rememberAfterUnlock(StorageService &storage, std::shared_ptr<const VaultKeyPair> keyPair,
                                      bool remember, bool keepAfterLogout)
{
    bool keep = false;
    if (remember) {
        const bool available = co_await storage.isVaultSecureStorageAvailable();
        if (!available)
            co_return false;
        const QString secretKey = keyPair->secretKey().read(
            [&](const unsigned char *secret) { return SodiumBase64::encode(secret, keyPair->secretKey().size()); });
        co_await storage.setVaultKey(keyPair->publicKeyBase64(), secretKey);
        keep = keepAfterLogout;
    } else {
        co_await storage.removeVaultKey();
    }
    // Written last, so a failed write or removal above leaves the earlier choice as it was. With
    // remember off it becomes false, whatever keepAfterLogout says.
    storage.setKeepVaultAfterLogout(keep);
    co_return true;
}

QCoro::Task<bool> offersLocalCheck(LocalAuthentication &localAuthentication)
{
    bool offered = false;
    try {
        offered = co_await localAuthentication.canCheckBiometrics();
        if (!offered)
            offered = co_await localAuthentication.isDeviceSupported();
    } catch (const std::exception &) {
        // A platform that cannot say offers nothing to ask.
        co_return false;
    }
    co_return offered;
}

QCoro::Task<bool> authenticateForRestore(LocalAuthentication &localAuthentication, ErrorSink &errors)
{
    const bool offered = co_await offersLocalCheck(localAuthentication);
    if (!offered)
        co_return true;
    try {
        // Awaited inside the try, so that an exception from the request is caught here and becomes
        // a no.
        co_return co_await localAuthentication.authenticate(kAuthenticationReason);
    } catch (const std::exception &error) {
        errors.report(error, QStringLiteral("vault"), QStringLiteral("vault.localAuth"));
        co_return false;
    }
}

QCoro::Task<bool> restore(RestoreDependencies dependencies, User user, QPointer<QObject> root)
{
    VaultNotifier &vault = dependencies.vault;
    StorageService &storage = dependencies.storage;
    if (!(user.vaultSetup || user.hasVaultData()) || vault.state().isUnlocked())
        co_return false;
    if (!storage.hasRememberedVaultKey())
        co_return false;
    // The restore belongs to the session it started in: after a sign-out (or another
    // sign-in) while it waited, it leaves the vault and the remembered key alone.
    const AuthNotifier &auth = dependencies.auth;
    // Returns copies, so the value taken at the start can be compared after a wait. The token
    // counts too: the same user with a different token is another session.
    const auto sessionOf = [&auth] {
        const AuthState &state = auth.state();
        return std::pair{state.token, state.user ? std::optional(state.user->id) : std::nullopt};
    };
    const auto session = sessionOf();
    const auto stillCurrent = [&] { return root && sessionOf() == session; };

    const bool authenticated = co_await authenticateForRestore(dependencies.localAuthentication, dependencies.errors);
    if (!authenticated || !stillCurrent())
        co_return false; // the unlock screen stays and the key stays remembered

    const std::optional<QString> secretKey = co_await storage.getVaultSecretKey();
    // The state may have changed during the wait, so the check comes before anything is unlocked
    // or removed.
    if (!stillCurrent())
        co_return false;
    const std::optional<QString> publicKey = storage.getVaultPublicKey();
    const bool publicKeyMatch = publicKey && user.publicKey && *publicKey == *user.publicKey;
    // A missing half, or a user record without a public key, is treated like a mismatch: the
    // stored key is removed, and the master password is needed again.
    if (!secretKey || !publicKey || !publicKeyMatch) {
        co_await storage.removeVaultKey();
        co_return false;
    }

    try {
        SodiumCryptoService *crypto = co_await dependencies.crypto.get();
        VaultKeyPair pair = co_await crypto->restoreVaultKeyPair(*publicKey, *secretKey);
        if (!stillCurrent())
            co_return false;
        // No wait lies between the session check and this call, so the pair cannot reach a vault
        // of a later session.
        vault.unlock(std::move(pair));
        co_return true;
    } catch (const std::exception &error) {
        dependencies.errors.report(error, QStringLiteral("vault"), QStringLiteral("vault.restorePersistedKey"),
                                   {{QStringLiteral("public_key_match"), publicKeyMatch}});
    }
    // Reached only after an exception. The removal stands outside the handler because co_await is
    // not allowed inside a catch block.
    co_await storage.removeVaultKey();
    co_return false;
}

} // namespace VaultRememberedKey

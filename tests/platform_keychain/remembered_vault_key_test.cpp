#include "qtkeychain_secure_store.h"

#include "session/auth_notifier.h"
#include "vault/vault_notifier.h"
#include "features/account/vault_remembered_key.h"
#include "session/local_authentication.h"
#include "cloud/sentry_reporter.h"
#include "storage/settings_file_preference_store.h"
#include "vault/sodium_crypto_provider.h"
#include "vault/sodium_crypto_service.h"
#include "storage/storage_service.h"
#include "session_stack.h"
#include "test_loop.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// One start of the app on this device: its settings file and its entries in the OS
// secure store outlive it, as they do between two real starts.
struct AppStart {
    AppStart(const QString &settingsFile, const QString &serviceName)
        : stack(QStringLiteral("http://127.0.0.1:9/api"), std::make_unique<SettingsFilePreferenceStore>(settingsFile),
                std::make_unique<QtKeychainSecureStore>(serviceName))
    {
    }
    SodiumCryptoService &crypto() { return *runTask(stack.crypto.get()); }
    VaultNotifier &vault() { return stack.vault; }
    StorageService &storage() { return stack.storage; }

    SessionStack stack;
    QObject root;
};

} // namespace

// The OS store answers from the event loop, which once crashed the remember and restore
// steps; here they run against the real keyring.
TEST(RememberedVaultKeyOnTheKeyring, UnlockWithRememberThenRestartRestoresTheVault)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString settingsFile = folder.filePath(QStringLiteral("settings.ini"));
    const QString serviceName = QStringLiteral("tarvex-test-vault-%1").arg(QCoreApplication::applicationPid());
    const QString password = QStringLiteral("correct horse");

    User user;
    user.id = 7;
    user.email = QStringLiteral("ada@example.com");
    user.vaultSetup = true;
    {
        AppStart first(settingsFile, serviceName);
        const VaultSetupPayload created = runTask(first.crypto().createVault(password)).payload;
        user.publicKey = created.publicKey;
        // As the vault gate does: unlock with the master password, then remember.
        first.vault().unlock(runTask(first.crypto().unlockVault(
            created.encryptedPrivateKey, password, created.privateKeyNonce, created.privateKeySalt, created.publicKey)));
        ASSERT_TRUE(runTask(
            VaultRememberedKey::rememberAfterUnlock(first.storage(), first.vault().state().keyPair, true, false)));
        EXPECT_TRUE(first.storage().hasRememberedVaultKey());
    }

    AppStart second(settingsFile, serviceName);
    UnavailableLocalAuthentication noPrompt;
    EXPECT_FALSE(second.vault().state().isUnlocked());
    EXPECT_TRUE(runTask(VaultRememberedKey::restore({second.stack.auth, second.vault(), second.storage(),
                                                     second.stack.crypto, noPrompt, second.stack.reporter},
                                                    user, &second.root)));
    ASSERT_TRUE(second.vault().state().isUnlocked());
    EXPECT_EQ(second.vault().state().publicKey(), user.publicKey);

    // Unlocking with remember off forgets the key in the keyring too.
    ASSERT_TRUE(runTask(
        VaultRememberedKey::rememberAfterUnlock(second.storage(), second.vault().state().keyPair, false, false)));
    EXPECT_FALSE(second.storage().hasRememberedVaultKey());
    EXPECT_EQ(runTask(second.storage().getVaultSecretKey()), std::nullopt);
}

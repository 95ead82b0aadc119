/*
 * Checks which of two stores holds each value and what happens when one of them fails. Ordinary
 * settings go to the preferences, while the token and the vault's secret key belong in the secure
 * store. A token is also cached in memory, so several tests build a second service or count reads
 * to tell the cache from the stores. Platform failures of the secure store are mostly absorbed,
 * but a refused vault key is reported, and preference failures reach the caller.
 */
#include "storage/storage_service.h"

#include "memory_preference_store.h"
#include "memory_secure_store.h"
#include "test_loop.h"

#include <gtest/gtest.h>

namespace {

// A secure store whose failure is not a platform failure (a programming error).
class BrokenSecureStore : public MemorySecureStore {
public:
    QCoro::Task<std::optional<QString>> read(QString) override
    {
        throw std::logic_error("bug");
        // Not reached, but a co_return makes this function a coroutine. The exception is then
        // carried by the task and appears when it is awaited, as with a real asynchronous read.
        co_return std::nullopt;
    }
};

struct StorageFixture : ::testing::Test {
    MemoryPreferenceStore preferences;
    MemorySecureStore secure;
    StorageService storage{preferences, secure};
};

} // namespace

TEST_F(StorageFixture, TokenIsReadOnceThenServedFromTheCache)
{
    EXPECT_EQ(runTask(storage.getToken()), std::nullopt);
    // The absence of a token is cached too: two calls, one read of the secure store.
    EXPECT_EQ(runTask(storage.getToken()), std::nullopt);
    EXPECT_EQ(secure.reads, 1);

    runTask(storage.setToken("t-1"));
    EXPECT_EQ(runTask(storage.getToken()), "t-1");
    EXPECT_EQ(secure.values.value("trvx-token"), "t-1");

    runTask(storage.removeToken());
    EXPECT_EQ(runTask(storage.getToken()), std::nullopt);
    EXPECT_FALSE(secure.values.contains("trvx-token"));
}

TEST_F(StorageFixture, LegacyTokenMovesToTheSecureStore)
{
    // A token found in the preferences is handed out, copied to the secure store and removed from
    // the place where it stood in clear.
    preferences.values.insert("trvx-token", "legacy");
    EXPECT_EQ(runTask(storage.getToken()), "legacy");
    EXPECT_EQ(secure.values.value("trvx-token"), "legacy");
    EXPECT_FALSE(preferences.values.contains("trvx-token"));
}

TEST_F(StorageFixture, LegacyTokenThatCannotMoveIsNotKeptInClear)
{
    preferences.values.insert("trvx-token", "legacy");
    secure.failWrites = true;
    EXPECT_EQ(runTask(storage.getToken()), "legacy"); // usable for this run only
    EXPECT_FALSE(preferences.values.contains("trvx-token"));
    EXPECT_TRUE(secure.values.isEmpty());

    // A new service over the same stores has an empty cache, as after a restart. The token is gone
    // from both stores, so the user would have to sign in again.
    StorageService nextStart(preferences, secure);
    EXPECT_EQ(runTask(nextStart.getToken()), std::nullopt);
}

TEST_F(StorageFixture, SecureStorePlatformFailuresNeverEscape)
{
    // Reads, writes and deletes all fail, so each call below has to cope without the store. The
    // token still works from the cache.
    secure.failReads = secure.failWrites = secure.failDeletes = true;
    EXPECT_EQ(runTask(storage.getToken()), std::nullopt);
    EXPECT_NO_THROW(runTask(storage.setToken("t")));
    EXPECT_EQ(runTask(storage.getToken()), "t"); // cached for the running process
    EXPECT_NO_THROW(runTask(storage.removeToken()));
    EXPECT_EQ(runTask(storage.getVaultSecretKey()), std::nullopt);
    EXPECT_FALSE(runTask(storage.isVaultSecureStorageAvailable()));
}

TEST(StorageService, OtherSecureStoreFailuresPassToTheCaller)
{
    MemoryPreferenceStore preferences;
    BrokenSecureStore secure;
    StorageService storage(preferences, secure);
    // The service absorbs just platform failures. A logic_error must pass through, or a
    // programming error would look like a missing token.
    EXPECT_THROW(runTask(storage.getToken()), std::logic_error);
}

TEST_F(StorageFixture, PreferenceStoreFailuresPassToTheCaller)
{
    preferences.failWrites = true;
    EXPECT_THROW(storage.setTheme("light"), AppError);
    // The secure store works here, yet setToken() throws, because it also changes the preferences.
    EXPECT_THROW(runTask(storage.setToken("t")), AppError);
}

TEST_F(StorageFixture, TerminalTableAndMessageSettings)
{
    preferences.values.insert("trvx-terminal-fontSize", "15");
    // An entry with an empty value counts as not set and is left out of the result.
    preferences.values.insert("trvx-terminal-cursorStyle", "");
    EXPECT_EQ(storage.getTerminalSettings(), (SettingsMap{{"fontSize", "15"}}));

    storage.setTerminalSettings({{"scrollback", "2000"}});
    EXPECT_EQ(preferences.values.value("trvx-terminal-scrollback"), "2000");
    storage.clearTerminalSettings();
    EXPECT_TRUE(storage.getTerminalSettings().isEmpty());

    storage.setTableSettings({{"other", "1"}});
    // The unknown key was not stored. The store being wholly empty also shows that the clearing
    // above removed the empty cursorStyle entry.
    EXPECT_TRUE(preferences.values.isEmpty());
    storage.setTableSettings({{"table_page_size", "50"}});
    EXPECT_EQ(storage.getTableSettings(), (SettingsMap{{"table_page_size", "50"}}));

    storage.setMessageNotificationSettings({{"message_sound", "ping"}});
    EXPECT_EQ(storage.getMessageNotificationSettings(), (SettingsMap{{"message_sound", "ping"}}));
}

TEST_F(StorageFixture, RememberedVaultKey)
{
    // The pair is split: the public key can be read without a task, while the secret key comes
    // from the secure store and must not appear in the preferences.
    runTask(storage.setVaultKey("pub", "sec"));
    EXPECT_TRUE(storage.hasRememberedVaultKey());
    EXPECT_EQ(storage.getVaultPublicKey(), "pub");
    EXPECT_EQ(runTask(storage.getVaultSecretKey()), "sec");
    EXPECT_FALSE(preferences.values.contains("trvx-vault-secret-key"));

    runTask(storage.removeVaultKey());
    EXPECT_FALSE(storage.hasRememberedVaultKey());
    EXPECT_EQ(storage.getVaultPublicKey(), std::nullopt);
    EXPECT_TRUE(secure.values.isEmpty());
}

TEST_F(StorageFixture, VaultKeyRefusedBySecureStoreLeavesNothingBehind)
{
    // An earlier remembered key is in place. When the secret cannot be stored, the old public key
    // and the flag must go as well, or the service would report a key whose secret it lacks.
    preferences.values.insert("trvx-vault-public-key", "old");
    preferences.values.insert("trvx-vault-key-remembered", true);
    secure.failWrites = true;
    // Caught by hand because the message is compared as well as the type.
    try {
        runTask(storage.setVaultKey("pub", "sec"));
        FAIL() << "expected a StateError";
    } catch (const StateError &error) {
        EXPECT_EQ(error.message(), "Secure vault storage is not available.");
    }
    EXPECT_TRUE(preferences.values.isEmpty());
}

TEST_F(StorageFixture, SecretKeyIsNeverReadFromPreferences)
{
    // A leftover secret in the preferences is not returned, and asking for the key deletes it.
    preferences.values.insert("trvx-vault-secret-key", "leftover");
    EXPECT_EQ(runTask(storage.getVaultSecretKey()), std::nullopt);
    EXPECT_FALSE(preferences.values.contains("trvx-vault-secret-key"));
}

TEST_F(StorageFixture, SecureStorageCheckLeavesNoEntry)
{
    EXPECT_TRUE(runTask(storage.isVaultSecureStorageAvailable()));
    // Whatever the check writes to try the store must be gone when it ends.
    EXPECT_TRUE(secure.values.isEmpty());
}

TEST_F(StorageFixture, KeepVaultAfterLogoutFalseRemovesTheEntry)
{
    storage.setKeepVaultAfterLogout(true);
    EXPECT_TRUE(storage.getKeepVaultAfterLogout());
    storage.setKeepVaultAfterLogout(false);
    // False is stored as no entry at all, and a missing entry reads as false.
    EXPECT_FALSE(preferences.values.contains("trvx-vault-keep-after-logout"));
    EXPECT_FALSE(storage.getKeepVaultAfterLogout());
}

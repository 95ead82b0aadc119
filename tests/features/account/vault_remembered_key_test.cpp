/*
 * Exercises the remembered vault key from saving to restoring, with the session stack running on
 * an HTTP responder, in-memory preference and secure stores, and a scripted biometric prompt. A
 * typical test stores a key pair as an unlock would, calls restore for some user, and then
 * compares the vault state, the stored entries and the error reports. The stores belong to the
 * stack, while the fixture keeps plain pointers to them so that a test can read or swap entries
 * behind the code under test. Coroutines are run through runTask; the two tests that interfere
 * halfway start restore themselves and finish it later.
 */
#include "features/account/vault_remembered_key.h"

#include "http_responder.h"
#include "memory_preference_store.h"
#include "memory_secure_store.h"
#include "session/auth_notifier.h"
#include "session/local_authentication.h"
#include "cloud/sentry_reporter.h"
#include "vault/sodium_base64.h"
#include "vault/sodium_crypto_provider.h"
#include "vault/sodium_crypto_service.h"
#include "storage/storage_service.h"
#include "cloud/web_socket_service.h"
#include "session_stack.h"
#include "test_loop.h"

#include <QJsonDocument>
#include <chrono>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

namespace {

// Plays the platform prompt: the flags choose its answer, delay and failure, while prompts and
// reason record what the caller asked of it.
class ScriptedLocalAuthentication : public LocalAuthentication {
public:
    // Feeds both capability queries, so a device here either supports everything or nothing.
    bool offered = true;
    bool answer = true;
    bool requestFails = false;
    bool slow = false; // the prompt stays up for a while, as a real one does
    bool held = false; // the prompt stays up until the test lets it go
    int prompts = 0;
    QString reason;

    QCoro::Task<bool> canCheckBiometrics() override { co_return offered; }
    QCoro::Task<bool> isDeviceSupported() override { co_return offered; }
    QCoro::Task<bool> authenticate(QString why) override
    {
        // Counted before any waiting or throwing, so a prompt that is still open or that fails is
        // included.
        ++prompts;
        reason = why;
        if (slow)
            co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        // Polls the flag, so the prompt goes on only when the event loop runs after a test has
        // cleared held.
        while (held)
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        // Checked before answer is looked at, so a failing request throws whatever answer says.
        if (requestFails)
            throw std::runtime_error("sensor locked out");
        co_return answer;
    }
};

struct VaultFixture : ::testing::Test {
    VaultFixture()
    {
        auto prefs = std::make_unique<MemoryPreferenceStore>();
        auto store = std::make_unique<MemorySecureStore>();
        // The plain pointers are taken before the unique_ptrs are handed to the stack; afterwards
        // the fixture has no other way to reach the stores.
        preferences = prefs.get();
        secure = store.get();
        stack = std::make_unique<SessionStack>(cloud.baseUrl(), std::move(prefs), std::move(store));
        // Collects the reports and drops the breadcrumbs, so a test can count exactly what was
        // reported.
        stack->reporter.setClient([this](const ErrorReport &report, const QList<Breadcrumb> &) {
            reports.append(report);
        });
    }
    ~VaultFixture() override
    {
        // A signed-in session starts the event socket; let its attempt end first.
        WebSocketService &socket = stack->webSocket;
        // The result is not checked: the disconnect follows even when the wait gives up.
        waitUntil([&] { return socket.status() != ws_status::kConnecting; });
        socket.disconnect();
    }

    // The stack hands the crypto service out through a task, so it is awaited here before it can
    // be used.
    SodiumCryptoService &crypto() { return *runTask(stack->crypto.get()); }
    VaultNotifier &vault() { return stack->vault; }
    StorageService &storage() { return stack->storage; }

    // The secret bytes are encoded inside the read callback, and the result has the same Base64
    // form that the secure store holds, so the two can be compared directly.
    static QString secretOf(const VaultKeyPair &pair)
    {
        return pair.secretKey().read(
            [&](const unsigned char *secret) { return SodiumBase64::encode(secret, pair.secretKey().size()); });
    }
    // The id is 7 for every pair, so two users built here differ in their public key alone. That
    // key is what the tests vary to stand for another account.
    User userWithVault(const VaultKeyPair &pair)
    {
        User user;
        user.id = 7;
        user.email = QStringLiteral("ada@example.com");
        user.vaultSetup = true;
        user.publicKey = pair.publicKeyBase64();
        return user;
    }
    // Remembers the pair as a successful gate unlock with the remember choice on would.
    void rememberPair(const VaultKeyPair &pair)
    {
        // Rebuilds the pair from its two encoded halves, which leaves the caller's own pair
        // available for later comparison.
        auto shared = std::make_shared<const VaultKeyPair>(
            runTask(crypto().restoreVaultKeyPair(pair.publicKeyBase64(), secretOf(pair))));
        // The flags are remember on and keep after logout off. A failed ASSERT leaves this helper
        // but not the test that called it.
        ASSERT_TRUE(runTask(VaultRememberedKey::rememberAfterUnlock(storage(), shared, true, false)));
    }
    // Runs a restore to its end with the fixture's root alive throughout. Tests that change
    // something in the middle of a restore call VaultRememberedKey::restore directly.
    bool restore(const User &user)
    {
        return runTask(VaultRememberedKey::restore(
            {stack->auth, vault(), storage(), stack->crypto, localAuth, stack->reporter}, user, &root));
    }
    // Signs in as the user through the stored-session check, as a start of the app does.
    void signIn(const User &user)
    {
        const QByteArray me = QJsonDocument(user.toJson()).toJson(QJsonDocument::Compact);
        // The answer is captured by value because the handler is still used after this function
        // has returned.
        cloud.handler = [me](const HttpResponder::Request &request) {
            if (request.target == "/api/auth/me")
                return HttpResponder::Answer{200, me};
            return HttpResponder::Answer{404, R"({"error":"Not found"})"};
        };
        // Has to be in the store before checkAuth runs, which signs in from the saved session.
        secure->values.insert(QStringLiteral("trvx-token"), QStringLiteral("session-token"));
        runTask(stack->auth.checkAuth());
        ASSERT_TRUE(stack->auth.state().user);
    }
    bool remembered() const
    {
        // One surviving entry is enough for true, so a false result proves that all three are
        // gone. The keep choice is not covered and is checked separately.
        return preferences->values.contains(QStringLiteral("trvx-vault-key-remembered"))
               || preferences->values.contains(QStringLiteral("trvx-vault-public-key"))
               || secure->values.contains(QStringLiteral("trvx-vault-secret-key"));
    }

    HttpResponder cloud;
    MemoryPreferenceStore *preferences;
    MemorySecureStore *secure;
    std::unique_ptr<SessionStack> stack;
    QObject root; // what the app's root window is to a restore
    ScriptedLocalAuthentication localAuth;
    QList<ErrorReport> reports;
};

} // namespace

TEST_F(VaultFixture, RememberingStoresThePairAndTheKeepChoice)
{
    auto pair = std::make_shared<const VaultKeyPair>(crypto().randomBoxKeyPair());
    ASSERT_TRUE(runTask(VaultRememberedKey::rememberAfterUnlock(storage(), pair, true, true)));
    EXPECT_EQ(secure->values.value(QStringLiteral("trvx-vault-secret-key")), secretOf(*pair));
    EXPECT_EQ(preferences->values.value(QStringLiteral("trvx-vault-public-key")).toString(), pair->publicKeyBase64());
    EXPECT_EQ(preferences->values.value(QStringLiteral("trvx-vault-key-remembered")).toBool(), true);
    EXPECT_TRUE(storage().getKeepVaultAfterLogout());
    EXPECT_FALSE(secure->values.contains(QStringLiteral("trvx-vault-secure-storage-check")));
    EXPECT_FALSE(preferences->values.contains(QStringLiteral("trvx-vault-secret-key"))); // never in clear

    // Unlocking later with the remember choice off forgets it all, keep choice included.
    ASSERT_TRUE(runTask(VaultRememberedKey::rememberAfterUnlock(storage(), pair, false, true)));
    EXPECT_FALSE(remembered());
    // The call passed true for the keep choice, so its absence shows that remember being off
    // outweighs it.
    EXPECT_FALSE(preferences->values.contains(QStringLiteral("trvx-vault-keep-after-logout")));
}

TEST_F(VaultFixture, RememberingWithoutASecureStoreWritesNothing)
{
    // Preferences still accept writes, so the checks below show that a failing secure store also
    // leaves no public key or flag behind.
    secure->failWrites = true;
    auto pair = std::make_shared<const VaultKeyPair>(crypto().randomBoxKeyPair());
    EXPECT_FALSE(runTask(VaultRememberedKey::rememberAfterUnlock(storage(), pair, true, true)));
    EXPECT_FALSE(remembered());
    EXPECT_FALSE(preferences->values.contains(QStringLiteral("trvx-vault-keep-after-logout")));
}

TEST_F(VaultFixture, RestoreUnlocksWithoutAPromptWhereThePlatformOffersNone)
{
    const VaultKeyPair pair = crypto().randomBoxKeyPair();
    rememberPair(pair);
    localAuth.offered = false;

    EXPECT_TRUE(restore(userWithVault(pair)));
    EXPECT_EQ(localAuth.prompts, 0);
    ASSERT_TRUE(vault().state().isUnlocked());
    EXPECT_EQ(vault().state().publicKey(), pair.publicKeyBase64());
    EXPECT_EQ(secretOf(*vault().state().keyPair), secretOf(pair));
    EXPECT_TRUE(remembered());
}

TEST_F(VaultFixture, RestoreAsksForLocalAuthenticationAndKeepsTheKeyWhenRefused)
{
    const VaultKeyPair pair = crypto().randomBoxKeyPair();
    rememberPair(pair);

    localAuth.answer = false; // the user cancels the prompt
    EXPECT_FALSE(restore(userWithVault(pair)));
    EXPECT_EQ(localAuth.reason, QStringLiteral("Authenticate to unlock your vault in Tarvex."));
    EXPECT_FALSE(vault().state().isUnlocked());
    EXPECT_TRUE(remembered());

    localAuth.requestFails = true; // a locked-out sensor counts as no, and is reported
    EXPECT_FALSE(restore(userWithVault(pair)));
    EXPECT_TRUE(remembered());
    // Two refusals but one report: the plain cancel before it left none.
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0].operation, QStringLiteral("vault.localAuth"));

    localAuth.requestFails = false;
    localAuth.answer = true;
    EXPECT_TRUE(restore(userWithVault(pair)));
    // One prompt for each of the three restores: cancelled, failed and accepted.
    EXPECT_EQ(localAuth.prompts, 3);
}

TEST_F(VaultFixture, RestoreForgetsTheKeyOfAnotherAccountSilently)
{
    const VaultKeyPair pair = crypto().randomBoxKeyPair();
    rememberPair(pair);
    const VaultKeyPair otherAccount = crypto().randomBoxKeyPair();

    EXPECT_FALSE(restore(userWithVault(otherAccount)));
    EXPECT_FALSE(vault().state().isUnlocked());
    EXPECT_FALSE(remembered());
    EXPECT_TRUE(reports.isEmpty());
}

TEST_F(VaultFixture, RestoreForgetsAndReportsAKeyThatFailsThePairCheck)
{
    const VaultKeyPair pair = crypto().randomBoxKeyPair();
    rememberPair(pair);
    const QString strangerSecret = secretOf(crypto().randomBoxKeyPair());
    // The stored public key still matches the account and just the secret is swapped, so the fault
    // shows up when the two halves are checked against each other.
    secure->values.insert(QStringLiteral("trvx-vault-secret-key"), strangerSecret);

    EXPECT_FALSE(restore(userWithVault(pair)));
    EXPECT_FALSE(vault().state().isUnlocked());
    EXPECT_FALSE(remembered());
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0].feature, QStringLiteral("vault"));
    EXPECT_EQ(reports[0].operation, QStringLiteral("vault.restorePersistedKey"));
    EXPECT_EQ(reports[0].context.value(QStringLiteral("public_key_match")).toBool(), true);
    // The report never carries key material.
    EXPECT_FALSE(reports[0].message.contains(strangerSecret));
}

TEST_F(VaultFixture, RestoreStartsOnlyForALockedVaultOfAnAccountThatHasOne)
{
    const VaultKeyPair pair = crypto().randomBoxKeyPair();
    User withoutVault = userWithVault(pair);
    withoutVault.vaultSetup = false;
    withoutVault.publicKey.reset();

    // Nothing remembered: the unlock screen shows, no prompt.
    EXPECT_FALSE(restore(userWithVault(pair)));
    EXPECT_EQ(localAuth.prompts, 0);

    rememberPair(pair);
    EXPECT_FALSE(restore(withoutVault));
    EXPECT_EQ(localAuth.prompts, 0);

    // Unlocks with an unrelated pair, so a restore that went ahead would be visible as a changed
    // public key.
    vault().unlock(crypto().randomBoxKeyPair());
    const auto held = vault().state().publicKey();
    EXPECT_FALSE(restore(userWithVault(pair)));
    EXPECT_EQ(vault().state().publicKey(), held);
    EXPECT_EQ(localAuth.prompts, 0);
}

TEST_F(VaultFixture, RestoreLeavesTheVaultAloneWhenTheRootIsGone)
{
    const VaultKeyPair pair = crypto().randomBoxKeyPair();
    rememberPair(pair);
    localAuth.slow = true;
    auto root = std::make_unique<QObject>();
    auto task = VaultRememberedKey::restore({stack->auth, vault(), storage(), stack->crypto, localAuth, stack->reporter},
                                            userWithVault(pair), root.get());
    // The prompt stays up for 20 ms, so the root is destroyed before the answer arrives. The
    // answer is yes, yet the vault must stay locked.
    root.reset();
    EXPECT_FALSE(runTask(std::move(task)));
    EXPECT_FALSE(vault().state().isUnlocked());
}

TEST_F(VaultFixture, SignOutWhileRestoreWaitsLeavesTheVaultLocked)
{
    const VaultKeyPair pair = crypto().randomBoxKeyPair();
    const User user = userWithVault(pair);
    signIn(user);
    rememberPair(pair);
    storage().setKeepVaultAfterLogout(true); // the key outlives the sign-out

    localAuth.held = true;
    auto task = VaultRememberedKey::restore(
        {stack->auth, vault(), storage(), stack->crypto, localAuth, stack->reporter}, user,
        &root);
    // Signs out completely while the prompt is still held; the yes that follows comes too late to
    // unlock.
    runTask(stack->auth.logout());
    ASSERT_FALSE(stack->auth.state().token);
    localAuth.held = false;

    EXPECT_FALSE(runTask(std::move(task)));
    EXPECT_FALSE(vault().state().isUnlocked());
    EXPECT_TRUE(remembered()); // kept, as the user chose
}

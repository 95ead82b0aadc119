/*
 * Takes a notifier through two unlocks and two locks, checking which key pair it holds, when it
 * releases one and how often it reports a change.
 */
#include "vault/vault_notifier.h"

#include "vault/sodium_crypto_service.h"

#include <gtest/gtest.h>

TEST(VaultNotifierTest, UnlockHoldsThePairAndLockLetsItGo)
{
    SodiumCryptoService::initialiseLibrary();
    SodiumCryptoService crypto{PasswordHashLimits::minimum()};
    VaultNotifier vault;
    EXPECT_FALSE(vault.state().isUnlocked());
    EXPECT_EQ(vault.state().publicKey(), std::nullopt);
    int changes = 0;
    QObject::connect(&vault, &Notifier::changed, [&] { ++changes; });

    VaultKeyPair first = crypto.randomBoxKeyPair();
    // Read before the move, since the pair belongs to the notifier afterwards.
    const QString firstPublic = first.publicKeyBase64();
    vault.unlock(std::move(first));
    EXPECT_EQ(vault.state().publicKey(), firstPublic);
    // A weak pointer doesn't keep the pair alive, so its expiry proves that no owner is left.
    std::weak_ptr<const VaultKeyPair> firstHeld = vault.state().keyPair;

    // A new unlock replaces the pair and releases the old secret key.
    vault.unlock(crypto.randomBoxKeyPair());
    EXPECT_TRUE(firstHeld.expired());
    EXPECT_NE(vault.state().publicKey(), firstPublic);
    std::weak_ptr<const VaultKeyPair> secondHeld = vault.state().keyPair;

    vault.lock();
    EXPECT_TRUE(secondHeld.expired());
    EXPECT_FALSE(vault.state().isUnlocked());
    vault.lock(); // finds no pair: nothing happens
    // Two unlocks and the first lock make three.
    EXPECT_EQ(changes, 3);
}


/*
 * Seals one item for an owner's key pair, then makes decryption or key restoring fail in a
 * different way per table row and compares the text shown with the expected German sentence.
 */
#include "l10n/localization_scope.h"
#include "shown_failure.h"
#include "vault/sodium_base64.h"
#include "vault/sodium_crypto_service.h"

#include "test_loop.h"

#include <functional>
#include <gtest/gtest.h>

// What the user reads when sealed data does not open, in German: each failure's sentence,
// never the library's call names alone.
TEST(VaultFailureText, FailuresOfSealedDataReadInGerman)
{
    // libsodium has to be initialised before its other functions are used, so this precedes the
    // key pairs.
    SodiumCryptoService::initialiseLibrary();
    LocalizationScope german;
    german.setLocale(QLocale(QLocale::German));
    const SodiumCryptoService crypto{PasswordHashLimits::minimum()};
    const VaultKeyPair owner = crypto.randomBoxKeyPair();
    const VaultKeyPair stranger = crypto.randomBoxKeyPair();
    const EncryptedVaultItem item = crypto.encryptVaultItem(QJsonObject{{"password", "s3cret"}}, owner.publicKeyBase64());
    // The raw key bytes are handed to a callback; restoring a pair takes text, so they are encoded
    // to Base64 inside it.
    const QString strangerSecret = stranger.secretKey().read(
        [&](const unsigned char *secret) { return SodiumBase64::encode(secret, stranger.secretKey().size()); });

    const QString damaged = QStringLiteral("Die verschlüsselten Daten sind beschädigt oder haben die falsche Form.");
    struct Case {
        const char *name;
        std::function<void()> run;
        QString shown;
    };
    // Each row spoils one argument and keeps the others valid, so the sentence belongs to that
    // fault alone. "AAAA", for example, is valid Base64 but decodes to just three bytes, too short
    // for a nonce.
    const QList<Case> cases{
        {"another vault's key", [&] { crypto.decryptVaultItem(item.encryptedBlob, item.encryptedKey, item.nonce, stranger); },
         QStringLiteral("Die Daten konnten nicht entschlüsselt werden: Der Schlüssel ist falsch oder die Daten sind beschädigt.")},
        {"text that is no Base64", [&] { crypto.decryptVaultItem(QStringLiteral("*not base64*"), item.encryptedKey, item.nonce, owner); },
         damaged},
        {"a nonce of the wrong length", [&] { crypto.decryptVaultItem(item.encryptedBlob, item.encryptedKey, QStringLiteral("AAAA"), owner); },
         damaged},
        {"a secret key of another pair",
         [&] { runTask(crypto.restoreVaultKeyPair(owner.publicKeyBase64(), strangerSecret)); },
         QStringLiteral("Der private Schlüssel des Tresors passt nicht zu seinem öffentlichen Schlüssel.")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(shownFailure(c.run), c.shown) << c.name;
}

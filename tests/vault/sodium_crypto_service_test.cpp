/*
 * Tests the vault's cryptography from its Base64 text up to whole records, with real libsodium
 * underneath. A password and a salt give the key that opens a vault's private key; the resulting
 * pair opens an item key sealed to its public half, and that item key opens the item's JSON.
 * Asynchronous calls are driven to their end by runTask. The rejection tests keep three failures
 * apart: FormatError for bad encoding, content or mismatched pairs, ArgumentError for wrong
 * lengths, and SodiumError when decryption itself fails.
 */
#include "vault/crypto_errors.h"
#include "vault/sodium_base64.h"
#include "vault/sodium_crypto_service.h"

#include "test_loop.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>
#include <sodium.h>

namespace {

class SodiumCryptoServiceTest : public ::testing::Test {
protected:
    // Runs once before the suite's first fixture object is built, so libsodium is ready before the
    // crypto member exists.
    static void SetUpTestSuite() { SodiumCryptoService::initialiseLibrary(); }

    // Cheapest Argon2id cost: the derivation itself is libsodium's, only its
    // inputs and outputs are under test here.
    SodiumCryptoService crypto{PasswordHashLimits::minimum()};

    // Keeps the record and drops the key pair that came with it, so a test using this has to get
    // the pair back through unlock.
    VaultSetupPayload createVault(const QString &password)
    {
        return runTask(crypto.createVault(password)).payload;
    }
    // Takes what it needs from the record and the password alone. The public key goes along so
    // that the opened private key can be checked against it.
    VaultKeyPair unlock(const VaultSetupPayload &vault, const QString &password)
    {
        return runTask(crypto.unlockVault(vault.encryptedPrivateKey, password, vault.privateKeyNonce,
                                          vault.privateKeySalt, vault.publicKey));
    }
    // The raw pointer is used inside the callback alone; what leaves it is an encoded copy that
    // tests can compare as text.
    static QString secretKeyBase64(const VaultKeyPair &pair)
    {
        return pair.secretKey().read([&](const unsigned char *secret) {
            return SodiumBase64::encode(secret, pair.secretKey().size());
        });
    }
};

// Returns a copy of the expected error so that the caller can check its name or message, which
// EXPECT_THROW does not allow. The error type must be named at the call, while the callable's type
// is deduced.
template <typename Error, typename Fn>
Error expectFailure(Fn &&fn)
{
    try {
        fn();
    } catch (const Error &error) {
        return error;
    } catch (const std::exception &other) {
        ADD_FAILURE() << "unexpected failure type: " << other.what();
        // Rethrown because there is no Error to return; the test ends here with the original
        // exception still intact.
        throw;
    }
    ADD_FAILURE() << "no failure";
    throw std::logic_error("no failure");
}

// Changes one bit and encodes again, so the text stays well formed and its length stays the same.
// The damage therefore passes the format and length checks and has to be caught by decryption. The
// input must decode to at least one byte.
QString flipFirstByte(const QString &base64)
{
    QByteArray bytes = SodiumBase64::decode(base64);
    bytes[0] = char(bytes[0] ^ 0x01);
    return SodiumBase64::encode(bytes);
}

} // namespace

TEST(SodiumBase64Test, EncodesStandardPaddedAndAcceptsBothAlphabets)
{
    // Lengths of the byte values the vault uses.
    const QList<QPair<int, int>> lengths{{16, 24}, {24, 32}, {32, 44}, {48, 64}, {80, 108}};
    // Padded Base64 takes 4 characters for every started group of 3 bytes: 16 bytes make 6 groups
    // and 24 characters, 80 bytes make 27 groups and 108 characters.
    for (const auto &[bytes, chars] : lengths)
        EXPECT_EQ(SodiumBase64::encode(QByteArray(bytes, '\xfb')).size(), chars) << bytes;

    // The first three bytes split into the 6-bit values 62, 63, 62, 63, the two values on which
    // the standard and URL alphabets differ. The last two bytes leave one padding character. The
    // explicit length of 5 is needed because the data contains a zero byte.
    const QByteArray raw("\xfb\xff\xbf\x00\x01", 5);
    EXPECT_EQ(SodiumBase64::encode(raw), QStringLiteral("+/+/AAE="));
    EXPECT_EQ(SodiumBase64::decode(QStringLiteral("+/+/AAE=")), raw);
    EXPECT_EQ(SodiumBase64::decode(QStringLiteral("-_-_AAE=")), raw);
    EXPECT_EQ(SodiumBase64::decode(QString()), QByteArray());
}

TEST(SodiumBase64Test, RejectsTextThatIsNotPaddedBase64)
{
    // Variants of the valid text decoded in the test above, each with one kind of defect, so a
    // rejection can be traced to that defect.
    const QStringList bad{QStringLiteral("+/+/AAE"),      // unpadded
                          QStringLiteral("+/+/AA"),       // unpadded, shorter
                          QStringLiteral("+/+/A*E="),     // bad character
                          QStringLiteral("+/+/ AAE="),    // whitespace
                          QStringLiteral("+/+/AAE=AAAA"), // data after the padding
                          QStringLiteral("+/+/AAé=")};    // outside the alphabet
    for (const QString &text : bad)
        EXPECT_THROW(SodiumBase64::decode(text), FormatError) << text.toStdString();
}

// Pins the sizes that the tests below write as plain numbers when they build salts and nonces.
TEST_F(SodiumCryptoServiceTest, LibraryConstants)
{
    EXPECT_EQ(SodiumCryptoService::pwhashSaltBytes(), 16);
    EXPECT_EQ(SodiumCryptoService::secretBoxNonceBytes(), 24);
}

TEST_F(SodiumCryptoServiceTest, MasterKeyNeedsASixteenByteSaltAndIsDeterministic)
{
    // One byte short of the required salt. The error has to name the argument as well as state the
    // rule.
    const auto saltError = expectFailure<ArgumentError>(
        [&] { runTask(crypto.deriveMasterKey(QStringLiteral("correct horse"), QByteArray(15, 'a'))); });
    EXPECT_EQ(saltError.name(), QStringLiteral("salt"));
    EXPECT_TRUE(saltError.message().endsWith(QStringLiteral("must be exactly 16 bytes")));

    auto derive = [&](const QString &password, char saltByte) {
        const GuardedKey key = runTask(crypto.deriveMasterKey(password, QByteArray(16, saltByte)));
        EXPECT_EQ(key.size(), 32u);
        // Copies the bytes out inside the callback, because the guarded key is destroyed when the
        // lambda returns and the comparisons need values that outlive it.
        return key.read([&](const unsigned char *bytes) { return QByteArray(reinterpret_cast<const char *>(bytes), 32); });
    };
    EXPECT_EQ(derive(QStringLiteral("pässwörd"), 'a'), derive(QStringLiteral("pässwörd"), 'a'));
    EXPECT_NE(derive(QStringLiteral("pässwörd"), 'a'), derive(QStringLiteral("pässwörd"), 'b'));
    // The passwords differ in the accent of one letter, so a conversion that lost it would give
    // the same key twice.
    EXPECT_NE(derive(QStringLiteral("pässwörd"), 'a'), derive(QStringLiteral("passwörd"), 'a'));
}

TEST_F(SodiumCryptoServiceTest, MasterKeyIsDerivedOffTheCallingThread)
{
    // The task must still be pending when the call returns: the hash runs on a worker.
    auto task = crypto.deriveMasterKey(QStringLiteral("correct horse"), QByteArray(16, 'a'));
    EXPECT_FALSE(task.isReady());
    // Running the task to its end also means the derivation is finished before the fixture's
    // service is destroyed.
    const GuardedKey key = runTask(std::move(task));
    EXPECT_EQ(key.size(), 32u);
}

TEST_F(SodiumCryptoServiceTest, VaultRecordHasTheDocumentedSizesAndUnlocksWithItsPassword)
{
    const VaultSetupPayload vault = createVault(QStringLiteral("correct horse"));
    EXPECT_EQ(SodiumBase64::decode(vault.publicKey).size(), 32);
    // 48 is the 32-byte secret key plus the 16-byte authentication tag that the secret box adds.
    EXPECT_EQ(SodiumBase64::decode(vault.encryptedPrivateKey).size(), 48);
    EXPECT_EQ(SodiumBase64::decode(vault.privateKeySalt).size(), 16);
    EXPECT_EQ(SodiumBase64::decode(vault.privateKeyNonce).size(), 24);

    // The JSON has to carry the record's Base64 text unchanged under these exact keys.
    const QJsonObject json = vault.toJson();
    EXPECT_EQ(json.value(QStringLiteral("public_key")).toString(), vault.publicKey);
    EXPECT_EQ(json.value(QStringLiteral("encrypted_private_key")).toString(), vault.encryptedPrivateKey);
    EXPECT_EQ(json.value(QStringLiteral("private_key_salt")).toString(), vault.privateKeySalt);
    EXPECT_EQ(json.value(QStringLiteral("private_key_nonce")).toString(), vault.privateKeyNonce);

    const VaultKeyPair pair = unlock(vault, QStringLiteral("correct horse"));
    EXPECT_EQ(pair.publicKeyBase64(), vault.publicKey);

    // A second vault from the same password shares nothing with the first.
    const VaultSetupPayload other = createVault(QStringLiteral("correct horse"));
    EXPECT_NE(other.publicKey, vault.publicKey);
    EXPECT_NE(other.privateKeySalt, vault.privateKeySalt);
}

TEST_F(SodiumCryptoServiceTest, CreatingHandsBackThePairItSealedSoNothingIsDerivedTwice)
{
    const CreatedVault created = runTask(crypto.createVault(QStringLiteral("correct horse")));
    const VaultKeyPair opened = unlock(created.payload, QStringLiteral("correct horse"));
    // Gives a plain copy of the secret bytes, so the pair handed back at creation can be compared
    // with the one recovered from the record.
    const auto secretOf = [](const VaultKeyPair &pair) {
        return pair.secretKey().read([&](const unsigned char *secret) {
            return QByteArray(reinterpret_cast<const char *>(secret), qsizetype(pair.secretKey().size()));
        });
    };
    EXPECT_EQ(created.keyPair.publicKeyBase64(), created.payload.publicKey);
    EXPECT_EQ(secretOf(created.keyPair), secretOf(opened));
}

TEST_F(SodiumCryptoServiceTest, WrongMasterPasswordFailsInTheSecretBox)
{
    const VaultSetupPayload vault = createVault(QStringLiteral("correct horse"));
    // The password differs only in the case of its last letter. It still derives a well-formed
    // key, so the mistake shows up when the secret box fails to authenticate, and the message
    // names that libsodium call.
    const auto error = expectFailure<SodiumError>([&] { unlock(vault, QStringLiteral("correct horsE")); });
    EXPECT_TRUE(error.message().toLower().contains(QStringLiteral("sodium")));
    EXPECT_TRUE(error.message().contains(QStringLiteral("crypto_secretbox_open_easy")));
}

TEST_F(SodiumCryptoServiceTest, UnlockRejectsAPublicKeyOfAnotherPair)
{
    VaultSetupPayload vault = createVault(QStringLiteral("correct horse"));
    // The replacement is a valid public key of the right length and the password is correct, so
    // the private key decrypts normally. Comparing the two halves of the pair is what exposes the
    // swap.
    vault.publicKey = createVault(QStringLiteral("correct horse")).publicKey;
    const auto error = expectFailure<FormatError>([&] { unlock(vault, QStringLiteral("correct horse")); });
    EXPECT_EQ(error.message(), QStringLiteral("Vault private key does not match public key"));
}

TEST_F(SodiumCryptoServiceTest, UnlockRejectsMalformedVaultFieldsBeforeHashing)
{
    const VaultSetupPayload vault = createVault(QStringLiteral("correct horse"));
    struct Case {
        const char *name;
        std::function<void(VaultSetupPayload &)> spoil;
        // True when the damage breaks the Base64 text itself, which gives FormatError; false when
        // the text decodes but to the wrong length, which gives ArgumentError.
        bool encoding;
    };
    // A 16-byte salt encodes to 24 characters ending in two padding signs, so chopping 2 removes
    // exactly the padding. The 33-byte public key encodes to 44 characters, just as a 32-byte one
    // does, so its fault shows only after decoding.
    const std::vector<Case> cases{
        {"unpadded salt", [](VaultSetupPayload &v) { v.privateKeySalt.chop(2); }, true},
        {"bad character in key", [](VaultSetupPayload &v) { v.encryptedPrivateKey[3] = QChar(u'!'); }, true},
        {"short nonce", [](VaultSetupPayload &v) { v.privateKeyNonce = SodiumBase64::encode(QByteArray(23, 'n')); }, false},
        {"short salt", [](VaultSetupPayload &v) { v.privateKeySalt = SodiumBase64::encode(QByteArray(15, 's')); }, false},
        {"long public key", [](VaultSetupPayload &v) { v.publicKey = SodiumBase64::encode(QByteArray(33, 'p')); }, false},
    };
    for (const Case &c : cases) {
        // Each case spoils its own copy, so defects do not add up from one round to the next.
        VaultSetupPayload spoiled = vault;
        c.spoil(spoiled);
        if (c.encoding)
            EXPECT_THROW(unlock(spoiled, QStringLiteral("correct horse")), FormatError) << c.name;
        else
            EXPECT_THROW(unlock(spoiled, QStringLiteral("correct horse")), ArgumentError) << c.name;
    }
}

TEST_F(SodiumCryptoServiceTest, RestoreAcceptsOnlyTheMatchingSecretKey)
{
    // These pairs come straight from the random generator, without a password or a hash.
    const VaultKeyPair pair = crypto.randomBoxKeyPair();
    const VaultKeyPair other = crypto.randomBoxKeyPair();

    const VaultKeyPair restored = runTask(crypto.restoreVaultKeyPair(pair.publicKeyBase64(), secretKeyBase64(pair)));
    EXPECT_EQ(restored.publicKey(), pair.publicKey());
    EXPECT_EQ(secretKeyBase64(restored), secretKeyBase64(pair));

    // The other pair's secret has the right length and encoding, so it is rejected for not
    // belonging to the public key. The message differs from the one unlocking gives, which tells a
    // bad stored key from a bad record.
    const auto mismatch = expectFailure<FormatError>(
        [&] { runTask(crypto.restoreVaultKeyPair(pair.publicKeyBase64(), secretKeyBase64(other))); });
    EXPECT_EQ(mismatch.message(), QStringLiteral("Stored vault private key does not match public key"));

    const auto wrongLength = expectFailure<ArgumentError>([&] {
        runTask(crypto.restoreVaultKeyPair(pair.publicKeyBase64(), SodiumBase64::encode(QByteArray(31, 'k'))));
    });
    EXPECT_EQ(wrongLength.name(), QStringLiteral("secretKey"));

    EXPECT_THROW(runTask(crypto.restoreVaultKeyPair(pair.publicKeyBase64(), QStringLiteral("not base64"))),
                 FormatError);
}

TEST_F(SodiumCryptoServiceTest, SealedTripleHasTheDocumentedSizesAndOpensForItsOwner)
{
    const VaultKeyPair owner = crypto.randomBoxKeyPair();
    const QList<QJsonObject> items{
        QJsonObject{},
        QJsonObject{{QStringLiteral("password"), QStringLiteral("pässwörd ✓")},
                    {QStringLiteral("username"), QStringLiteral("root")}},
        QJsonObject{{QStringLiteral("nested"), QJsonObject{{QStringLiteral("port"), 22}}},
                    {QStringLiteral("list"), QJsonArray{1, QStringLiteral("two"), QJsonValue::Null}}},
    };
    for (const QJsonObject &item : items) {
        const EncryptedVaultItem sealed = crypto.encryptVaultItem(item, owner.publicKeyBase64());
        const QByteArray json = QJsonDocument(item).toJson(QJsonDocument::Compact);
        // The secret box adds a 16-byte tag to the compact JSON and no padding, so the blob's
        // length follows from the item's.
        EXPECT_EQ(SodiumBase64::decode(sealed.encryptedBlob).size(), json.size() + 16);
        // Counted in characters here, not bytes: the 24-byte nonce encodes to 32.
        EXPECT_EQ(sealed.nonce.size(), 32);
        // Sealing adds 48 bytes to the 32-byte item key, a 32-byte one-time public key and a
        // 16-byte tag. The resulting 80 bytes encode to 108 characters.
        EXPECT_EQ(sealed.encryptedKey.size(), 108);
        EXPECT_EQ(crypto.decryptVaultItem(sealed.encryptedBlob, sealed.encryptedKey, sealed.nonce, owner), item);
    }
    // The empty object: 2 bytes of JSON plus the 16-byte tag.
    EXPECT_EQ(crypto.encryptVaultItem({}, owner.publicKeyBase64()).encryptedBlob.size(), 24);

    const QJsonObject credentials{{QStringLiteral("password"), QStringLiteral("hunter22")}};
    // Host credentials use the same three-part form, with the sealed key under a different field
    // name.
    const EncryptedHostCredentials host = crypto.encryptHostCredentials(credentials, owner.publicKeyBase64());
    EXPECT_EQ(crypto.decryptHostCredentials(host.encryptedBlob, host.encryptedHostKey, host.nonce, owner),
              credentials);
}

TEST_F(SodiumCryptoServiceTest, SealedTripleDoesNotOpenWithAnotherPairOrWhenTampered)
{
    const VaultKeyPair owner = crypto.randomBoxKeyPair();
    const VaultKeyPair stranger = crypto.randomBoxKeyPair();
    const QJsonObject item{{QStringLiteral("privateKey"), QStringLiteral("-----BEGIN KEY-----")}};
    const EncryptedVaultItem sealed = crypto.encryptVaultItem(item, owner.publicKeyBase64());

    // The blob and nonce are intact here; the stranger's pair fails because the item key was
    // sealed to the owner.
    EXPECT_THROW(crypto.decryptVaultItem(sealed.encryptedBlob, sealed.encryptedKey, sealed.nonce, stranger),
                 SodiumError);
    // Damages the blob, the sealed key and the nonce in turn while the other two stay valid, so
    // each part is shown to matter by itself.
    EXPECT_THROW(crypto.decryptVaultItem(flipFirstByte(sealed.encryptedBlob), sealed.encryptedKey, sealed.nonce, owner),
                 SodiumError);
    EXPECT_THROW(crypto.decryptVaultItem(sealed.encryptedBlob, flipFirstByte(sealed.encryptedKey), sealed.nonce, owner),
                 SodiumError);
    EXPECT_THROW(crypto.decryptVaultItem(sealed.encryptedBlob, sealed.encryptedKey, flipFirstByte(sealed.nonce), owner),
                 SodiumError);

    // Wrong lengths name the argument.
    const auto shortNonce = expectFailure<ArgumentError>([&] {
        crypto.decryptVaultItem(sealed.encryptedBlob, sealed.encryptedKey, SodiumBase64::encode(QByteArray(23, 'n')),
                                owner);
    });
    EXPECT_EQ(shortNonce.name(), QStringLiteral("nonce"));
    EXPECT_TRUE(shortNonce.message().toLower().contains(QStringLiteral("invalid length")));
    const auto shortCipher = expectFailure<ArgumentError>([&] {
        // 15 bytes cannot even hold the 16-byte tag, so this is a length error and not a failed
        // decryption.
        crypto.decryptVaultItem(SodiumBase64::encode(QByteArray(15, 'c')), sealed.encryptedKey, sealed.nonce, owner);
    });
    EXPECT_EQ(shortCipher.name(), QStringLiteral("cipherText"));
    const auto shortKey = expectFailure<ArgumentError>([&] {
        // One byte less than the 80 a sealed item key takes.
        crypto.decryptVaultItem(sealed.encryptedBlob, SodiumBase64::encode(QByteArray(79, 'k')), sealed.nonce, owner);
    });
    EXPECT_EQ(shortKey.name(), QStringLiteral("encryptedKey"));
    EXPECT_THROW(crypto.encryptVaultItem(item, SodiumBase64::encode(QByteArray(31, 'p'))), ArgumentError);
}

TEST_F(SodiumCryptoServiceTest, ResealingKeepsTheSealedItemKey)
{
    const VaultKeyPair owner = crypto.randomBoxKeyPair();
    const EncryptedVaultItem first =
        crypto.encryptVaultItem({{QStringLiteral("command"), QStringLiteral("uptime")}}, owner.publicKeyBase64());
    const QJsonObject edited{{QStringLiteral("command"), QStringLiteral("sudo reboot")}};
    // Opens the existing item key with the owner's pair and encrypts the edited item under it, so
    // anything that already holds the sealed key stays usable.
    const EncryptedVaultItem second = crypto.encryptVaultItemWithExistingKey(edited, first.encryptedKey, owner);

    // Sealing uses a fresh one-time key, so sealing the same item key again would give different
    // text. Equality shows that the sealed key was carried over as it was.
    EXPECT_EQ(second.encryptedKey, first.encryptedKey);
    // The item key is reused, so the nonce must be new: two messages under one key and nonce would
    // expose how their contents relate.
    EXPECT_NE(second.nonce, first.nonce);
    EXPECT_NE(second.encryptedBlob, first.encryptedBlob);
    EXPECT_EQ(crypto.decryptVaultItem(second.encryptedBlob, second.encryptedKey, second.nonce, owner), edited);

    const VaultKeyPair stranger = crypto.randomBoxKeyPair();
    EXPECT_THROW(crypto.encryptVaultItemWithExistingKey(edited, first.encryptedKey, stranger), SodiumError);
}

TEST_F(SodiumCryptoServiceTest, OpenedPlaintextMustBeAJsonObject)
{
    const VaultKeyPair owner = crypto.randomBoxKeyPair();
    // The first and last values are valid JSON but not objects, so parsing without error is not
    // enough to be accepted.
    for (const QByteArray &plain : {QByteArray("[1,2]"), QByteArray("not json"), QByteArray("\"text\"")}) {
        // The triple is put together by hand because encryptVaultItem takes a QJsonObject and
        // could not produce these contents.
        const GuardedKey itemKey = crypto.randomSecretKey();
        const SodiumCipherText cipher = crypto.encryptBytes(itemKey, plain);
        // Must be full size before the call, since crypto_box_seal writes 32 + 48 bytes straight
        // into it.
        QByteArray sealedKey(80, '\0');
        itemKey.read([&](const unsigned char *key) {
            crypto_box_seal(reinterpret_cast<unsigned char *>(sealedKey.data()), key, 32,
                            reinterpret_cast<const unsigned char *>(owner.publicKey().constData()));
        });
        // Decryption succeeds at both levels here, so the error has to be FormatError and not
        // SodiumError.
        EXPECT_THROW(crypto.decryptVaultItem(cipher.cipherText, SodiumBase64::encode(sealedKey), cipher.nonce, owner),
                     FormatError)
            << plain.toStdString();
    }
}

TEST_F(SodiumCryptoServiceTest, SecretBoxRoundTripAndKeyLength)
{
    const GuardedKey key = crypto.randomSecretKey();
    EXPECT_EQ(key.size(), 32u);
    const SodiumCipherText cipher = crypto.encryptBytes(key, QByteArrayLiteral("secret"));
    EXPECT_EQ(crypto.decryptBytes(cipher.cipherText, key, cipher.nonce), QByteArrayLiteral("secret"));
    EXPECT_THROW(crypto.decryptBytes(cipher.cipherText, crypto.randomSecretKey(), cipher.nonce), SodiumError);
    // Half the required key length, which has to be refused as a bad argument instead of being
    // read as 32 bytes.
    EXPECT_THROW(crypto.encryptBytes(GuardedKey(16), QByteArrayLiteral("secret")), ArgumentError);
}

/*
 * Encrypts and opens vault data in layers: the master password and salt give a master key, which
 * opens the box secret key, which opens an item key, which opens the item's JSON. A new item gets
 * a random key sealed to the public key, so writing one needs only that key, while reading needs
 * the whole pair. Encrypted values travel as Base64 and their lengths are checked once decoded,
 * before libsodium sees them. The password derivation runs on a worker thread; the other steps run
 * where they are called.
 */
#include "vault/sodium_crypto_service.h"

#include "core/failure_kind.h"
#include "core/errors.h"
#include "core/worker_thread.h"
#include "vault/crypto_errors.h"
#include "vault/sodium_base64.h"

#include <QJsonDocument>
#include <memory>
#include <optional>
#include <sodium.h>

namespace {

constexpr std::size_t kKeyBytes = crypto_secretbox_KEYBYTES;
constexpr std::size_t kNonceBytes = crypto_secretbox_NONCEBYTES;
constexpr std::size_t kMacBytes = crypto_secretbox_MACBYTES;
constexpr std::size_t kBoxKeyBytes = crypto_box_PUBLICKEYBYTES;
// A sealed box adds a one-time public key and a MAC to its content: 48 + 32 = 80 bytes.
constexpr std::size_t kSealedKeyBytes = crypto_box_SEALBYTES + kKeyBytes;

// Never leaves the process; only proves that a secret key opens what its public key seals.
const QByteArray kPairCheckText = QByteArrayLiteral("tarvex vault key pair check");

unsigned char *bytes(QByteArray &array)
{
    // data() detaches a shared array first, so writing through this pointer does not change other
    // copies.
    return reinterpret_cast<unsigned char *>(array.data());
}

const unsigned char *bytes(const QByteArray &array)
{
    return reinterpret_cast<const unsigned char *>(array.constData());
}

// Clears only this array's own bytes. If another QByteArray shared them, data() would detach and
// the wipe would hit a fresh copy, so call it on an unshared array.
void wipe(QByteArray &array)
{
    if (!array.isEmpty())
        sodium_memzero(array.data(), std::size_t(array.size()));
}

QByteArray randomBytes(std::size_t size)
{
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    randombytes_buf(out.data(), size);
    return out;
}

// libsodium takes nonces and keys as bare pointers of fixed length, so a shorter array would be
// read past its end.
void requireLength(const QByteArray &value, std::size_t size, const QString &name)
{
    if (std::size_t(value.size()) != size)
        throw ArgumentError(name, QStringLiteral("invalid length, must be exactly %1 bytes").arg(size));
}

void requireKey(const GuardedKey &key)
{
    if (key.size() != kKeyBytes)
        throw ArgumentError(QStringLiteral("key"),
                            QStringLiteral("invalid length, must be exactly %1 bytes").arg(kKeyBytes));
}

} // namespace

void SodiumCryptoService::initialiseLibrary()
{
    // sodium_init gives 0 the first time, 1 when already initialised and -1 on failure, so only a
    // negative result is an error.
    if (sodium_init() < 0)
        throw SodiumError(QStringLiteral("sodium_init"));
}

// libsodium's guarded memory aborts the process when the library was never initialised;
// every service makes sure it is (a second call costs nothing).
SodiumCryptoService::SodiumCryptoService(PasswordHashLimits limits) : _limits(limits)
{
    initialiseLibrary();
}

int SodiumCryptoService::pwhashSaltBytes()
{
    return int(crypto_pwhash_saltbytes());
}

int SodiumCryptoService::secretBoxNonceBytes()
{
    return int(crypto_secretbox_noncebytes());
}

// The arguments are taken by value because the coroutine suspends while the worker runs, and
// references could dangle by then. A salt of the wrong length is refused before the worker starts.
QCoro::Task<GuardedKey> SodiumCryptoService::deriveMasterKey(QString masterPassword, QByteArray salt) const
{
    const std::size_t saltBytes = crypto_pwhash_saltbytes();
    if (std::size_t(salt.size()) != saltBytes)
        throw ArgumentError(QStringLiteral("salt"), QStringLiteral("must be exactly %1 bytes").arg(saltBytes));

    // Both the coroutine and the worker's function hold these, so neither depends on the other's
    // lifetime. The shared pointer also keeps the lambda copyable, as std::function demands,
    // although GuardedKey is move-only; the optional stands in until there is a key, since
    // GuardedKey has no default constructor.
    auto password = std::make_shared<QByteArray>(masterPassword.toUtf8());
    auto derived = std::make_shared<std::optional<GuardedKey>>();
    const PasswordHashLimits limits = _limits;
    // Memory-hard and about a second with the moderate limits: never on the UI thread.
    // Named, not a temporary of the co_await: GCC 12 destroys such temporaries twice.
    std::function<void()> derive = [password, salt, derived, limits] {
        if (sodium_init() < 0)
            throw SodiumError(QStringLiteral("sodium_init"));
        GuardedKey key(kKeyBytes);
        const int result = key.write([&](unsigned char *out) {
            return crypto_pwhash(out, kKeyBytes, password->constData(), std::size_t(password->size()),
                                 bytes(salt), limits.opsLimit, limits.memLimit, crypto_pwhash_alg_default());
        });
        // Wiped before the result is looked at, so a failed derivation clears the UTF-8 password
        // as well.
        wipe(*password);
        if (result != 0)
            throw SodiumError(QStringLiteral("crypto_pwhash"));
        derived->emplace(std::move(key));
    };
    co_await runOnWorkerThread(std::move(derive));
    // The first star goes through the shared pointer, the second through the optional. This relies
    // on a failure in derive being rethrown by the co_await above; with an empty optional the
    // access would be undefined.
    co_return std::move(**derived);
}

// Makes a new salt, key pair and nonce, and encrypts the secret key under the derived master key.
// The result holds the payload, with the secret key in encrypted form only, and the open pair for
// immediate use.
QCoro::Task<CreatedVault> SodiumCryptoService::createVault(QString masterPassword) const
{
    const QByteArray salt = randomBytes(crypto_pwhash_saltbytes());
    const GuardedKey masterKey = co_await deriveMasterKey(masterPassword, salt);

    VaultKeyPair pair = randomBoxKeyPair();
    const QByteArray nonce = randomBytes(kNonceBytes);
    // The secret key's 32 bytes plus a 16-byte MAC make 48, the length that unlockVault insists
    // on.
    QByteArray encryptedPrivateKey(qsizetype(kKeyBytes + kMacBytes), Qt::Uninitialized);
    // The nested reads open two different keys, so the end of the inner one does not lock the
    // outer one.
    masterKey.read([&](const unsigned char *master) {
        pair.secretKey().read([&](const unsigned char *secret) {
            crypto_secretbox_easy(bytes(encryptedPrivateKey), secret, kKeyBytes, bytes(nonce), master);
        });
    });

    // Built before the pair is moved into the result, because it still reads the public key from
    // it.
    VaultSetupPayload payload{pair.publicKeyBase64(), SodiumBase64::encode(encryptedPrivateKey),
                              SodiumBase64::encode(salt), SodiumBase64::encode(nonce)};
    co_return CreatedVault{std::move(payload), std::move(pair)};
}

// Reverses createVault: derives the master key again from the stored salt, opens the secret key
// with it and then checks that it belongs to the given public key.
QCoro::Task<VaultKeyPair> SodiumCryptoService::unlockVault(QString encryptedPrivateKey, QString masterPassword,
                                                           QString privateKeyNonce, QString privateKeySalt,
                                                           QString publicKey) const
{
    const QByteArray sealedSecret = SodiumBase64::decode(encryptedPrivateKey);
    const QByteArray nonce = SodiumBase64::decode(privateKeyNonce);
    // The salt's length is left to deriveMasterKey, which checks it before the costly work.
    const QByteArray salt = SodiumBase64::decode(privateKeySalt);
    QByteArray publicBytes = SodiumBase64::decode(publicKey);
    // Checked before the costly derivation.
    requireLength(sealedSecret, kKeyBytes + kMacBytes, QStringLiteral("encryptedPrivateKey"));
    requireLength(nonce, kNonceBytes, QStringLiteral("privateKeyNonce"));
    requireLength(publicBytes, kBoxKeyBytes, QStringLiteral("publicKey"));

    const GuardedKey masterKey = co_await deriveMasterKey(masterPassword, salt);

    GuardedKey secret(kKeyBytes);
    // read and write return what their function returns, so libsodium's result code comes out
    // through both lambdas.
    const int opened = secret.write([&](unsigned char *out) {
        return masterKey.read([&](const unsigned char *master) {
            return crypto_secretbox_open_easy(out, bytes(sealedSecret), std::size_t(sealedSecret.size()),
                                              bytes(nonce), master);
        });
    });
    // A wrong master password shows up here, as a MAC that does not match. The operation name ends
    // in "_open_easy", which makes SodiumError report VaultCouldNotDecrypt.
    if (opened != 0)
        throw SodiumError(QStringLiteral("crypto_secretbox_open_easy"));

    VaultKeyPair pair(std::move(publicBytes), std::move(secret));
    if (!verifyBoxKeyPair(pair))
        throw FormatError(FailureKind::VaultKeyMismatch, QStringLiteral("Vault private key does not match public key"));
    co_return std::move(pair);
}

// Rebuilds the pair from a secret key that is already plain Base64, so it needs no password and no
// derivation. It has no co_await and runs through without suspending.
QCoro::Task<VaultKeyPair> SodiumCryptoService::restoreVaultKeyPair(QString publicKey, QString secretKey) const
{
    QByteArray publicBytes = SodiumBase64::decode(publicKey);
    requireLength(publicBytes, kBoxKeyBytes, QStringLiteral("publicKey"));
    QByteArray secretBytes = SodiumBase64::decode(secretKey);
    // Checked by hand instead of through requireLength, so that the secret bytes are wiped before
    // the throw.
    if (std::size_t(secretBytes.size()) != crypto_box_SECRETKEYBYTES) {
        wipe(secretBytes);
        throw ArgumentError(QStringLiteral("secretKey"), QStringLiteral("invalid length, must be exactly %1 bytes")
                                                             .arg(crypto_box_SECRETKEYBYTES));
    }
    GuardedKey secret = GuardedKey::copyOf(secretBytes);
    // The guarded copy exists by now; the decoded plain bytes are cleared before the pair check,
    // which may throw.
    wipe(secretBytes);

    VaultKeyPair pair(std::move(publicBytes), std::move(secret));
    if (!verifyBoxKeyPair(pair))
        throw FormatError(FailureKind::VaultKeyMismatch, QStringLiteral("Stored vault private key does not match public key"));
    co_return std::move(pair);
}

// Seals a fixed text to the public key and opens it again with the pair. A mismatch gives false,
// and the callers turn that into VaultKeyMismatch.
bool SodiumCryptoService::verifyBoxKeyPair(const VaultKeyPair &keyPair) const
{
    // The seal adds 48 bytes to the 27 of the text, 75 in all.
    QByteArray sealed(qsizetype(crypto_box_SEALBYTES) + kPairCheckText.size(), Qt::Uninitialized);
    // Sealing itself can refuse a public key; that counts as a mismatch too.
    if (crypto_box_seal(bytes(sealed), bytes(kPairCheckText), std::size_t(kPairCheckText.size()),
                        bytes(keyPair.publicKey()))
        != 0)
        return false;
    QByteArray opened(kPairCheckText.size(), Qt::Uninitialized);
    // A secret key of another pair fails right here, in the opening.
    const int result = keyPair.secretKey().read([&](const unsigned char *secret) {
        return crypto_box_seal_open(bytes(opened), bytes(sealed), std::size_t(sealed.size()),
                                    bytes(keyPair.publicKey()), secret);
    });
    return result == 0 && opened == kPairCheckText;
}

VaultKeyPair SodiumCryptoService::randomBoxKeyPair() const
{
    QByteArray publicKey(qsizetype(kBoxKeyBytes), Qt::Uninitialized);
    GuardedKey secret(crypto_box_SECRETKEYBYTES);
    // One call fills both halves: the public key goes to a plain array, the secret one straight
    // into guarded memory.
    secret.write([&](unsigned char *out) { crypto_box_keypair(bytes(publicKey), out); });
    return VaultKeyPair(std::move(publicKey), std::move(secret));
}

GuardedKey SodiumCryptoService::randomSecretKey() const
{
    GuardedKey key(kKeyBytes);
    key.write([](unsigned char *out) { crypto_secretbox_keygen(out); });
    return key;
}

// Returns the ciphertext and its nonce as Base64; both are needed to decrypt.
SodiumCipherText SodiumCryptoService::encryptBytes(const GuardedKey &key, const QByteArray &plainText) const
{
    requireKey(key);
    // A new nonce for each call, since a secret box must not use one twice under the same key.
    // encryptVaultItemWithExistingKey depends on this, as it encrypts again with an old key.
    const QByteArray nonce = randomBytes(kNonceBytes);
    // The MAC takes 16 bytes, so 100 bytes of plain text become 116 and an empty text becomes 16.
    QByteArray cipher(plainText.size() + qsizetype(kMacBytes), Qt::Uninitialized);
    key.read([&](const unsigned char *k) {
        crypto_secretbox_easy(bytes(cipher), bytes(plainText), std::size_t(plainText.size()), bytes(nonce), k);
    });
    return {SodiumBase64::encode(cipher), SodiumBase64::encode(nonce)};
}

QByteArray SodiumCryptoService::decryptBytes(const QString &cipherText, const GuardedKey &key,
                                             const QString &nonce) const
{
    const QByteArray cipher = SodiumBase64::decode(cipherText);
    const QByteArray nonceBytes = SodiumBase64::decode(nonce);
    requireKey(key);
    requireLength(nonceBytes, kNonceBytes, QStringLiteral("nonce"));
    // Must come before the subtraction below, which would go negative: 10 bytes would give a size
    // of -6. Exactly 16 bytes pass and can open to an empty text.
    if (std::size_t(cipher.size()) < kMacBytes)
        throw ArgumentError(QStringLiteral("cipherText"),
                            QStringLiteral("invalid length, must be at least %1 bytes").arg(kMacBytes));
    QByteArray plain(cipher.size() - qsizetype(kMacBytes), Qt::Uninitialized);
    const int result = key.read([&](const unsigned char *k) {
        return crypto_secretbox_open_easy(bytes(plain), bytes(cipher), std::size_t(cipher.size()),
                                          bytes(nonceBytes), k);
    });
    // Reached when the key, the nonce or the bytes do not belong together. The throw keeps the
    // unfilled buffer from being returned.
    if (result != 0)
        throw SodiumError(QStringLiteral("crypto_secretbox_open_easy"));
    return plain;
}

// Encrypts the item with a one-time random key, then seals that key to the public key. The plain
// item key is dropped on return, so only the matching secret key can open the result.
SodiumCryptoService::Sealed SodiumCryptoService::seal(const QJsonObject &item, const QString &publicKey) const
{
    const QByteArray recipient = SodiumBase64::decode(publicKey);
    requireLength(recipient, kBoxKeyBytes, QStringLiteral("publicKey"));

    const GuardedKey itemKey = randomSecretKey();
    QByteArray plain = QJsonDocument(item).toJson(QJsonDocument::Compact);
    const SodiumCipherText cipher = encryptBytes(itemKey, plain);
    // The JSON text is cleared as soon as its ciphertext exists, ahead of the sealing, which may
    // throw.
    wipe(plain);

    QByteArray sealedKey(qsizetype(kSealedKeyBytes), Qt::Uninitialized);
    // Here the item key is the message, not the key: its 32 bytes are what gets sealed.
    const int result = itemKey.read([&](const unsigned char *k) {
        return crypto_box_seal(bytes(sealedKey), k, kKeyBytes, bytes(recipient));
    });
    if (result != 0)
        throw SodiumError(QStringLiteral("crypto_box_seal"));
    return {cipher, SodiumBase64::encode(sealedKey)};
}

// Recovers an item's key for open and for encryptVaultItemWithExistingKey.
GuardedKey SodiumCryptoService::openItemKey(const QString &sealedKey, const VaultKeyPair &keyPair) const
{
    const QByteArray sealed = SodiumBase64::decode(sealedKey);
    // The exact length also bounds the output: opening 80 bytes writes 80 - 48 = 32, just what
    // itemKey holds.
    requireLength(sealed, kSealedKeyBytes, QStringLiteral("encryptedKey"));
    // Opened straight into guarded memory: no plain copy of the item key exists.
    GuardedKey itemKey(kKeyBytes);
    const int result = itemKey.write([&](unsigned char *out) {
        return keyPair.secretKey().read([&](const unsigned char *secret) {
            return crypto_box_seal_open(out, bytes(sealed), std::size_t(sealed.size()),
                                        bytes(keyPair.publicKey()), secret);
        });
    });
    if (result != 0)
        throw SodiumError(QStringLiteral("crypto_box_seal_open"));
    return itemKey;
}

// Undoes seal: first the item key, then the blob, then the JSON. Failed decryption throws
// SodiumError, while content that opens but is not a JSON object throws FormatError.
QJsonObject SodiumCryptoService::open(const QString &encryptedBlob, const QString &sealedKey,
                                      const QString &nonce, const VaultKeyPair &keyPair) const
{
    const GuardedKey itemKey = openItemKey(sealedKey, keyPair);
    QByteArray plain = decryptBytes(encryptedBlob, itemKey, nonce);
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(plain, &parseError);
    // Wiped before the checks, so the plain text is cleared on the throwing paths too. The parsed
    // document holds its own values and does not need it.
    wipe(plain);
    if (parseError.error != QJsonParseError::NoError)
        throw FormatError(FailureKind::VaultItemInvalid, QStringLiteral("Opened vault item is not valid JSON."));
    // Valid JSON with an array at the top, such as [1], parses without error and is refused here.
    if (!document.isObject())
        throw FormatError(FailureKind::VaultItemInvalid, QStringLiteral("Opened vault item is not a JSON object."));
    return document.object();
}

EncryptedVaultItem SodiumCryptoService::encryptVaultItem(const QJsonObject &item, const QString &publicKey) const
{
    const Sealed sealed = seal(item, publicKey);
    return {sealed.cipher.cipherText, sealed.cipher.nonce, sealed.sealedKey};
}

// Encrypts a changed item under the key it already has. The sealed key is returned unchanged, so
// whatever stores it stays valid, and only blob and nonce are new. Unlike encryptVaultItem this
// needs the whole pair, because the old key must be opened first.
EncryptedVaultItem SodiumCryptoService::encryptVaultItemWithExistingKey(const QJsonObject &item,
                                                                        const QString &encryptedKey,
                                                                        const VaultKeyPair &keyPair) const
{
    const GuardedKey itemKey = openItemKey(encryptedKey, keyPair);
    QByteArray plain = QJsonDocument(item).toJson(QJsonDocument::Compact);
    const SodiumCipherText cipher = encryptBytes(itemKey, plain);
    wipe(plain);
    return {cipher.cipherText, cipher.nonce, encryptedKey};
}

QJsonObject SodiumCryptoService::decryptVaultItem(const QString &encryptedBlob, const QString &encryptedKey,
                                                  const QString &nonce, const VaultKeyPair &keyPair) const
{
    return open(encryptedBlob, encryptedKey, nonce, keyPair);
}

// Uses the same sealing as vault items; only the result type differs, so a change to seal or open
// affects both kinds of stored data.
EncryptedHostCredentials SodiumCryptoService::encryptHostCredentials(const QJsonObject &credentials,
                                                                     const QString &publicKey) const
{
    const Sealed sealed = seal(credentials, publicKey);
    return {sealed.cipher.cipherText, sealed.cipher.nonce, sealed.sealedKey};
}

QJsonObject SodiumCryptoService::decryptHostCredentials(const QString &encryptedBlob,
                                                        const QString &encryptedHostKey, const QString &nonce,
                                                        const VaultKeyPair &keyPair) const
{
    return open(encryptedBlob, encryptedHostKey, nonce, keyPair);
}

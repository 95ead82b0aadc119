/*
 * Builds the cryptographic answers that VNC sign-in needs, each from a short run of OpenSSL calls.
 * The password paths first turn text into eight Latin-1 bytes and then pass them to one DES
 * helper, once as the key and once as the data. The other functions are separate steps that a
 * Diffie-Hellman sign-in chains: random bytes, modular power, digest, block encryption. No state
 * is kept between calls, and a failing OpenSSL call ends in a StateError rather than a partial
 * result.
 */
#include "features/remote_desktop/vnc_crypto.h"

#include "core/errors.h"
#include "core/failure_kind.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace {

// Mirrors the bit order, bit 0 going to bit 7 and so on: 'a' is 0x61 (01100001) and becomes 0x86
// (10000110). VNC feeds password bytes to DES in this mirrored order, so a key built without it
// gives a response the server rejects.
quint8 reversedBits(quint8 byte)
{
    quint8 reversed = 0;
    for (int bit = 0; bit < 8; ++bit)
        if (byte & (1 << bit))
            reversed |= quint8(1 << (7 - bit));
    return reversed;
}

// Single DES is only in OpenSSL 3's legacy provider; triple DES with one key three times
// gives the same bytes.
QByteArray desEcb(const QByteArray &key8, const QByteArray &plain)
{
    // Three equal keys make the encrypt-decrypt-encrypt chain collapse to one DES encryption,
    // since the middle step undoes the first.
    QByteArray key = key8 + key8 + key8;
    // One spare block, because OpenSSL may write up to a block more than it is given. The truncate
    // below cuts the result back to the bytes really written, 16 for a 16-byte challenge.
    QByteArray out(plain.size() + 8, '\0');
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int written = 0;
    int last = 0;
    // The chain stops at the first failing call, a null context included. With padding off, the
    // final call fails if the input is not a multiple of 8 bytes.
    const bool ok = context && EVP_EncryptInit_ex(context.get(), EVP_des_ede3_ecb(), nullptr,
                                                  reinterpret_cast<const unsigned char *>(key.constData()), nullptr)
                    && EVP_CIPHER_CTX_set_padding(context.get(), 0)
                    && EVP_EncryptUpdate(context.get(), reinterpret_cast<unsigned char *>(out.data()), &written,
                                         reinterpret_cast<const unsigned char *>(plain.constData()), int(plain.size()))
                    && EVP_EncryptFinal_ex(context.get(), reinterpret_cast<unsigned char *>(out.data()) + written, &last);
    // Done before the check, so the key copy is overwritten on failure too.
    vnc_crypto::wipe(key);
    if (!ok)
        throw StateError(FailureKind::VaultCryptoFailed, QStringLiteral("DES encryption failed."));
    out.truncate(written + last);
    return out;
}

// The password's first 8 characters as Latin-1, zero-padded, bit-reversed.
QByteArray vncKey(const QString &password)
{
    // Zero-filled first, so a short or empty password leaves zero bytes behind its last character.
    // Characters after the eighth are neither used nor checked.
    QByteArray key(8, '\0');
    for (int i = 0; i < 8 && i < password.size(); ++i) {
        const char16_t c = password.at(i).unicode();
        if (c > 0xff) {
            vnc_crypto::wipe(key);
            throw StateError(FailureKind::RdVncPasswordLatin1, QStringLiteral("VNC passwords must use Latin-1 characters only."));
        }
        key[i] = char(reversedBits(quint8(c)));
    }
    return key;
}

} // namespace

QByteArray vnc_crypto::challengeResponse(const QByteArray &challenge, const QString &password)
{
    QByteArray key = vncKey(password);
    const QByteArray response = desEcb(key, challenge);
    wipe(key);
    return response;
}

QByteArray vnc_crypto::obfuscatedPassword(const QString &password)
{
    // TigerVNC's fixed obfuscation key, in DES bit order.
    static const QByteArray fixed = QByteArray::fromHex("e84ad660c4721ae0");
    // Here the password is the data and not the key, so its bytes go in without the bit reversal
    // that vncKey does.
    QByteArray plain(8, '\0');
    for (int i = 0; i < 8 && i < password.size(); ++i) {
        if (password.at(i).unicode() > 0xff) {
            wipe(plain);
            throw StateError(FailureKind::RdVncPasswordLatin1, QStringLiteral("VNC passwords must use Latin-1 characters only."));
        }
        plain[i] = char(password.at(i).unicode());
    }
    const QByteArray out = desEcb(fixed, plain);
    wipe(plain);
    return out;
}

// The key must hold at least 16 bytes, because the cipher reads that many from the pointer
// whatever the array's size. An input that is not whole blocks fails in the final call and throws.
QByteArray vnc_crypto::aes128Ecb(const QByteArray &key, const QByteArray &plain)
{
    QByteArray out(plain.size() + 16, '\0');
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int written = 0;
    int last = 0;
    const bool ok = context && EVP_EncryptInit_ex(context.get(), EVP_aes_128_ecb(), nullptr,
                                                  reinterpret_cast<const unsigned char *>(key.constData()), nullptr)
                    && EVP_CIPHER_CTX_set_padding(context.get(), 0)
                    && EVP_EncryptUpdate(context.get(), reinterpret_cast<unsigned char *>(out.data()), &written,
                                         reinterpret_cast<const unsigned char *>(plain.constData()), int(plain.size()))
                    && EVP_EncryptFinal_ex(context.get(), reinterpret_cast<unsigned char *>(out.data()) + written, &last);
    if (!ok)
        throw StateError(FailureKind::VaultCryptoFailed, QStringLiteral("AES encryption failed."));
    out.truncate(written + last);
    return out;
}

QByteArray vnc_crypto::md5(const QByteArray &bytes)
{
    // Sized for the largest digest OpenSSL has, then cut to the length it reports, 16 bytes for
    // MD5.
    QByteArray digest(EVP_MAX_MD_SIZE, '\0');
    unsigned int length = 0;
    if (!EVP_Digest(bytes.constData(), size_t(bytes.size()), reinterpret_cast<unsigned char *>(digest.data()), &length,
                    EVP_md5(), nullptr))
        throw StateError(FailureKind::VaultCryptoFailed, QStringLiteral("MD5 failed."));
    digest.truncate(int(length));
    return digest;
}

QByteArray vnc_crypto::modularPower(const QByteArray &base, const QByteArray &exponent, const QByteArray &modulus,
                                    int length)
{
    const auto number = [](const QByteArray &bytes) {
        return BN_bin2bn(reinterpret_cast<const unsigned char *>(bytes.constData()), int(bytes.size()), nullptr);
    };
    // BN_clear_free zeroes a number before releasing it, which matters as the exponent and the
    // result can be secret. It accepts null, so a failed allocation needs no separate path.
    std::unique_ptr<BIGNUM, decltype(&BN_clear_free)> b(number(base), BN_clear_free);
    std::unique_ptr<BIGNUM, decltype(&BN_clear_free)> e(number(exponent), BN_clear_free);
    std::unique_ptr<BIGNUM, decltype(&BN_clear_free)> m(number(modulus), BN_clear_free);
    std::unique_ptr<BIGNUM, decltype(&BN_clear_free)> r(BN_new(), BN_clear_free);
    std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> context(BN_CTX_new(), BN_CTX_free);
    // A zero modulus, which an empty or all-zero array gives, has no remainder to compute and is
    // refused before the power is tried.
    if (!b || !e || !m || !r || !context || BN_is_zero(m.get())
        || !BN_mod_exp(r.get(), b.get(), e.get(), m.get(), context.get()))
        throw StateError(FailureKind::RdVncInvalidReply, QStringLiteral("The VNC server returned an invalid DH key."));
    QByteArray out(length, '\0');
    // Pads with zeros on the left: a result of 5 in 4 bytes is 00 00 00 05. Both sides hash and
    // send fixed-length numbers, so dropped leading zeros would break the exchange. A result too
    // large for the length returns -1 and throws.
    if (BN_bn2binpad(r.get(), reinterpret_cast<unsigned char *>(out.data()), length) < 0)
        throw StateError(FailureKind::RdVncInvalidReply, QStringLiteral("The VNC server returned an invalid DH key."));
    return out;
}

QByteArray vnc_crypto::randomBytes(int length)
{
    QByteArray bytes(length, '\0');
    // RAND_bytes can report failure as 0 or as a negative number, so only 1 counts as success.
    if (RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), length) != 1)
        throw StateError(FailureKind::VaultCryptoFailed, QStringLiteral("No secure random bytes are available."));
    return bytes;
}

// data() detaches an array that is shared, so only this copy is overwritten. Wipe the array that
// holds the secret, not a copy of it.
void vnc_crypto::wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
}

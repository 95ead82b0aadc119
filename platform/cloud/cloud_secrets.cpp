/*
 * Generates tokens and codes, hashes and checks passwords, and keeps the server key that digests
 * or encrypts stored values, all through libsodium. The key is loaded or created once in the
 * ServerKey constructor, and digest(), seal() and open() then only read it. Values digested or
 * sealed under one key are of no use under another, so server.key has to stay with the data
 * written under it.
 */
#include "cloud_secrets.h"

#include <QFile>
#include <QDir>
#include <sodium.h>
#include <stdexcept>

namespace secrets {

QString randomToken()
{
    // 32 bytes make 44 base64 characters, the last one padding, so a token is 43 characters long
    // and fits in a URL unescaped.
    QByteArray bytes(32, Qt::Uninitialized);
    randombytes_buf(bytes.data(), static_cast<size_t>(bytes.size()));
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString sixDigitCode()
{
    // The draw runs from 0 to 999999 without modulo bias, and zero padding keeps the width: 42
    // becomes "000042". Codes must stay text, since a number would lose the leading zeros.
    return QStringLiteral("%1").arg(randombytes_uniform(1000000), 6, 10, QLatin1Char('0'));
}

QString hashPassword(const QString &password, PasswordLimits limits)
{
    const QByteArray utf8 = password.toUtf8();
    char hash[crypto_pwhash_STRBYTES];
    // The resulting string carries its own salt and limits, so verifyPassword() needs neither, and
    // hashes made under older limits still verify after the limits change.
    if (crypto_pwhash_str(hash, utf8.constData(), static_cast<unsigned long long>(utf8.size()), limits.opsLimit,
                          limits.memLimit)
        != 0)
        throw std::runtime_error("password hashing ran out of memory");
    return QString::fromLatin1(hash);
}

bool verifyPassword(const QString &hash, const QString &password)
{
    const QByteArray stored = hash.toLatin1();
    // A valid hash with its terminating NUL fits in crypto_pwhash_STRBYTES, so longer text cannot
    // be one and counts as a mismatch.
    if (stored.isEmpty() || stored.size() >= crypto_pwhash_STRBYTES)
        return false;
    const QByteArray utf8 = password.toUtf8();
    return crypto_pwhash_str_verify(stored.constData(), utf8.constData(), static_cast<unsigned long long>(utf8.size()))
        == 0;
}

} // namespace secrets

ServerKey::ServerKey(const QString &dataDir)
{
    QFile file(QDir(dataDir).filePath(QStringLiteral("server.key")));
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read server.key");
        _key = file.readAll();
        // A key of the wrong length stops the start-up instead of being replaced, because a fresh
        // key would orphan every existing digest and sealed value.
        if (_key.size() != crypto_secretbox_KEYBYTES)
            throw std::runtime_error("server.key is damaged");
        return;
    }
    _key.resize(crypto_secretbox_KEYBYTES);
    crypto_secretbox_keygen(reinterpret_cast<unsigned char *>(_key.data()));
    // Created 0600: the key is never readable by others, not even before a chmod.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(_key) != _key.size() || !file.flush())
        throw std::runtime_error("cannot write server.key");
}

QString ServerKey::digest(const QString &text) const
{
    const QByteArray utf8 = text.toUtf8();
    unsigned char out[32];
    // The same text gives the same 64 hex characters each time, which is what allows a lookup by
    // equality.
    crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char *>(utf8.constData()),
                       static_cast<unsigned long long>(utf8.size()),
                       reinterpret_cast<const unsigned char *>(_key.constData()), static_cast<size_t>(_key.size()));
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(out), sizeof out).toHex());
}

QString ServerKey::seal(const QByteArray &plain) const
{
    // The layout is nonce (24 bytes), MAC (16), then ciphertext: 20 plain bytes become 60, or 80
    // base64 characters. The nonce is fresh per call, so sealing the same value twice gives
    // different text.
    QByteArray out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), Qt::Uninitialized);
    auto *nonce = reinterpret_cast<unsigned char *>(out.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char *>(plain.constData()),
                          static_cast<unsigned long long>(plain.size()), nonce,
                          reinterpret_cast<const unsigned char *>(_key.constData()));
    return QString::fromLatin1(out.toBase64());
}

std::optional<QByteArray> ServerKey::open(const QString &sealed) const
{
    const QByteArray in = QByteArray::fromBase64(sealed.toLatin1());
    // This also keeps the size computed below from going negative. Exactly 40 bytes is a sealed
    // empty value, which opens to an empty array and not to nullopt.
    if (in.size() < static_cast<int>(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES))
        return std::nullopt;
    const auto *nonce = reinterpret_cast<const unsigned char *>(in.constData());
    QByteArray plain(in.size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, Qt::Uninitialized);
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(plain.data()), nonce + crypto_secretbox_NONCEBYTES,
                                   static_cast<unsigned long long>(in.size() - crypto_secretbox_NONCEBYTES), nonce,
                                   reinterpret_cast<const unsigned char *>(_key.constData()))
        != 0)
        return std::nullopt;
    return plain;
}

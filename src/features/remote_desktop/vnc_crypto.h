#pragma once

#include <QByteArray>
#include <QString>

// The ciphers of RFB authentication on OpenSSL's libcrypto. Secrets given in are the
// caller's to wipe; what these make in between is wiped before they return.
namespace vnc_crypto {
// VNC Authentication's response: the 16-byte challenge under DES (ECB, each half on its
// own) with the password's first 8 Latin-1 bytes, bit-reversed, as key. Throws
// StateError for a password character outside Latin-1.
QByteArray challengeResponse(const QByteArray &challenge, const QString &password);
// The 8 bytes vncpasswd -f writes for a password (TigerVNC's -PasswordFile).
QByteArray obfuscatedPassword(const QString &password);
// AES-128-ECB of whole 16-byte blocks, without padding.
QByteArray aes128Ecb(const QByteArray &key, const QByteArray &plain);
// MD5 digest.
QByteArray md5(const QByteArray &bytes);
// base ^ exponent mod modulus, each an unsigned big-endian number; the result written in
// length bytes.
QByteArray modularPower(const QByteArray &base, const QByteArray &exponent, const QByteArray &modulus, int length);
// length bytes from OpenSSL's secure random source.
QByteArray randomBytes(int length);
// Overwrites the bytes (not optimised away).
void wipe(QByteArray &bytes);
} // namespace vnc_crypto

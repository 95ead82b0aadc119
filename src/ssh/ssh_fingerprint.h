#pragma once

#include <QByteArray>
#include <QString>

// Fingerprints of a public-key blob, in the forms ssh-keygen -l -E md5|sha256 prints:
// "aa:bb:..." (16 lower-case hex bytes) and "SHA256:" + Base64 without padding.
QString md5Fingerprint(const QByteArray &keyBlob);
QString sha256Fingerprint(const QByteArray &keyBlob);
// The key type a host-key algorithm signs with: "rsa-sha2-256", "rsa-sha2-512" and
// "ssh-rsa" are one RSA key ("ssh-rsa"); other names are their own type.
QString hostKeyType(const QString &algorithm);

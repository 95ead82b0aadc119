/*
 * Turns a public-key blob into its printable fingerprints and maps a host-key algorithm to its key
 * type.
 */
#include "ssh/ssh_fingerprint.h"

#include <QCryptographicHash>

QString md5Fingerprint(const QByteArray &keyBlob)
{
    return QString::fromLatin1(QCryptographicHash::hash(keyBlob, QCryptographicHash::Md5).toHex(':'));
}

QString sha256Fingerprint(const QByteArray &keyBlob)
{
    const QByteArray digest = QCryptographicHash::hash(keyBlob, QCryptographicHash::Sha256);
    // The 32-byte digest makes 44 Base64 characters, the last a "="; without it 43 follow the
    // prefix.
    return QStringLiteral("SHA256:")
        + QString::fromLatin1(digest.toBase64(QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals));
}

QString hostKeyType(const QString &algorithm)
{
    if (algorithm == QLatin1String("rsa-sha2-256") || algorithm == QLatin1String("rsa-sha2-512"))
        return QStringLiteral("ssh-rsa");
    return algorithm;
}

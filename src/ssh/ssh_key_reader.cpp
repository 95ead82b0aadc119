#include "ssh/ssh_key_reader.h"

#include <QtEndian>
#include <libssh/libssh.h>

ssh_key_struct *readPrivateKey(const QString &text, const std::optional<QString> &passphrase)
{
    const QByteArray data = text.toUtf8();
    const QByteArray phrase = passphrase.value_or(QString()).toUtf8();
    ssh_key key = nullptr;
    const int imported = ssh_pki_import_privkey_base64(data.constData(), passphrase ? phrase.constData() : nullptr,
                                                       nullptr, nullptr, &key);
    if (imported != SSH_OK) {
        ssh_key_free(key);
        return nullptr;
    }
    return key;
}

namespace {

// PEM keys say so in a header; OpenSSH keys name their cipher ("none" when open) right
// after the "openssh-key-v1" magic.
bool isEncrypted(const QString &text)
{
    if (text.contains(QLatin1String("Proc-Type: 4,ENCRYPTED")) || text.contains(QLatin1String("BEGIN ENCRYPTED PRIVATE KEY")))
        return true;
    const QString begin = QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----");
    const QString end = QStringLiteral("-----END OPENSSH PRIVATE KEY-----");
    const qsizetype from = text.indexOf(begin);
    const qsizetype to = text.indexOf(end);
    if (from < 0 || to < from)
        return false;
    const QByteArray body = QByteArray::fromBase64(text.mid(from + begin.size(), to - from - begin.size()).toLatin1());
    const QByteArray magic("openssh-key-v1", 15);
    if (!body.startsWith(magic) || body.size() < magic.size() + 4)
        return false;
    const quint32 length = qFromBigEndian<quint32>(body.constData() + magic.size());
    const QByteArray cipher = body.mid(magic.size() + 4, int(length));
    return !cipher.isEmpty() && cipher != "none";
}

} // namespace

PrivateKeyCheck checkPrivateKey(const QString &text, const std::optional<QString> &passphrase)
{
    ssh_key key = readPrivateKey(text, passphrase);
    ssh_key_free(key);
    if (key)
        return PrivateKeyCheck::Readable;
    return isEncrypted(text) ? PrivateKeyCheck::WrongPassphrase : PrivateKeyCheck::Unreadable;
}

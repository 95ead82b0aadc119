#include "ssh/ssh_key_reader.h"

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

bool canReadPrivateKey(const QString &text, const std::optional<QString> &passphrase)
{
    ssh_key key = readPrivateKey(text, passphrase);
    ssh_key_free(key);
    return key != nullptr;
}

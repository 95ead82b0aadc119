#pragma once

#include <QString>
#include <optional>

struct ssh_key_struct;

// Reads a private key in PEM or OpenSSH text form (opened with the passphrase when it
// is protected); null when it does not read. The caller frees it with ssh_key_free.
ssh_key_struct *readPrivateKey(const QString &text, const std::optional<QString> &passphrase);
enum class PrivateKeyCheck { Readable, WrongPassphrase, Unreadable };
// Readable; or a well-formed key protected by a passphrase that is missing or wrong; or
// not a private key this client reads.
PrivateKeyCheck checkPrivateKey(const QString &text, const std::optional<QString> &passphrase);

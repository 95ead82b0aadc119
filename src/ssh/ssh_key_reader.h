#pragma once

#include <QString>
#include <optional>

struct ssh_key_struct;

// Reads a private key in PEM or OpenSSH text form (opened with the passphrase when it
// is protected); null when it does not read. The caller frees it with ssh_key_free.
ssh_key_struct *readPrivateKey(const QString &text, const std::optional<QString> &passphrase);
// Whether the SSH client can read the key with that passphrase.
bool canReadPrivateKey(const QString &text, const std::optional<QString> &passphrase);

#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

struct GeneratedSshKey {
    // OpenSSH private key text, not protected by a passphrase (the vault seals it).
    QString privateKey;
    // The public key line, with the comment.
    QString publicKey;
};

// Makes a new Ed25519 key pair with ssh-keygen, run by argument vector (no shell) in a
// private temporary folder that is removed afterwards. The key gets no passphrase: a
// passphrase on ssh-keygen's command line would be visible to every local user.
// Fails with an AppError naming the cause (ssh-keygen missing, failed, or slow).
QCoro::Task<GeneratedSshKey> generateSshKey(QString comment);

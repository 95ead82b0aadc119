#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <optional>

// What one connection needs: where, who, and the secrets to log in with.
struct SshConnectOptions {
    QString host;
    int port = 22;
    QString username;
    // Offered after the key (and alone without one); empty when there is none.
    QString password;
    // A private key in PEM or OpenSSH text form, opened with the passphrase.
    std::optional<QString> privateKey;
    std::optional<QString> passphrase;
    // Limit for the TCP connection, the handshake and each authentication step.
    int timeoutMs = 20000;
};

// The server's host key as the known-hosts store and the host-key dialog need it.
struct SshHostKey {
    // The negotiated host-key algorithm ("ssh-ed25519", "rsa-sha2-512", ...).
    QString algorithm;
    // The key's own type ("ssh-ed25519", "ssh-rsa", ...).
    QString keyType;
    // MD5 of the key blob: 16 lower-case hex bytes joined with ":".
    QString md5Fingerprint;
    // SHA-256 of the key blob as ssh-keygen prints it ("SHA256:" + unpadded Base64).
    QString sha256Fingerprint;
};

struct SshExecOptions {
    bool pty = false;
    int timeoutMs = 20000;
};

struct SshExecResult {
    // -1 when the server sent no exit status.
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
    // Both streams in the order their chunks arrived.
    QByteArray combinedOutput;
};

struct SftpEntry {
    QString name;
    qint64 size = 0;
    // Mode bits as the server sent them (type and permissions).
    quint32 permissions = 0;
    qint64 modifiedAt = 0;
    bool isDirectory = false;
    bool isSymlink = false;
};

Q_DECLARE_METATYPE(SshConnectOptions)
Q_DECLARE_METATYPE(SshHostKey)
Q_DECLARE_METATYPE(SshExecResult)
Q_DECLARE_METATYPE(SftpEntry)

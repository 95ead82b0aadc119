#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <atomic>
#include <memory>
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
    // Limit for the TCP connection, for the handshake and for the whole login (the time
    // a person takes to answer the server's questions not counted).
    int timeoutMs = 20000;
    // The algorithm of the host key trusted for this host, if any: its key type is
    // offered first, so a server that gained another key type (an RSA host given an
    // Ed25519 key) presents the key the user knows.
    QString knownHostKeyAlgorithm;
    // Someone can answer the server's questions (set by the client from its prompter).
    bool askUser = false;
};

// One question of a keyboard-interactive login ("Verification code: ").
struct SshLoginQuestion {
    QString text;
    // The answer may be shown while typed (not a secret).
    bool echo = false;
};

// One round of questions the server asks that the saved password does not answer: a
// one-time code, or a new password for an expired one.
struct SshLoginPrompt {
    QString name;
    QString instruction;
    QList<SshLoginQuestion> questions;
    // The server asks for a new password (the old one expired).
    bool passwordChange = false;
};

// Where a login stands after a step: logged in, or waiting for answers to `prompt`.
struct SshLoginStep {
    bool loggedIn = false;
    SshLoginPrompt prompt;
    // The server's pre-login banner (legal notices), empty when it sent none.
    QString banner;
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
    // Written to the command's standard input, then end of file; nothing when empty
    // (the input stays open).
    QByteArray input;
};

struct SshExecResult {
    // -1 when the server sent no exit status.
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
    // Both streams in the order their chunks arrived.
    QByteArray combinedOutput;
};

// One remote entry; the attributes the server did not send are absent. A listing's
// attributes describe the entry itself (a link lists as a link); stat follows links.
struct SftpEntry {
    QString name;
    qint64 size = 0;
    // Mode bits as the server sent them (type and permissions).
    quint32 permissions = 0;
    // Seconds since the Unix epoch.
    qint64 modifiedAt = 0;
    qint64 accessedAt = 0;
    bool isDirectory = false;
    bool isSymlink = false;
    bool hasSize = false;
    bool hasPermissions = false;
    bool hasTimes = false;
    std::optional<quint32> uid;
    std::optional<quint32> gid;
};

// Attributes to set; absent ones are left as they are (owner and group go as a pair,
// access and modification time too).
struct SftpSetAttributes {
    std::optional<quint32> permissions;
    std::optional<quint32> uid;
    std::optional<quint32> gid;
    std::optional<qint64> accessedAt;
    std::optional<qint64> modifiedAt;
};

// Shared between a transfer's owner and the worker moving its bytes: the owner sets the
// requests, the worker reads them before every request it sends and counts what is done.
// The files of one folder job each have their own control whose `job` is the job's: pause,
// cancel and the bandwidth limit are read from there, and the limit covers all its files.
struct SftpTransferControl {
    std::atomic<bool> paused{false};
    std::atomic<bool> canceled{false};
    // Bytes per second for this transfer alone; 0 is no limit.
    std::atomic<qint64> limitBytesPerSecond{0};
    // Bytes the destination holds so far, the resumed offset included.
    std::atomic<qint64> transferred{0};
    // The destination holds every byte before this offset (a safe point to resume from).
    std::atomic<qint64> confirmed{0};
    // Bytes sent or received so far, resumed bytes not counted (the rate's source).
    std::atomic<qint64> moved{0};
    // The limiter's account: bytes requested since `since` (steady clock, ms; 0 before the first).
    std::atomic<qint64> requested{0};
    std::atomic<qint64> since{0};
    std::shared_ptr<SftpTransferControl> job;

    SftpTransferControl &root() { return job ? job->root() : *this; }
};

// A bulk upload: from a local file (or from memory) to a remote path, from `offset`.
struct SftpUploadRequest {
    QString localPath;
    std::optional<QByteArray> bytes;
    QString remotePath;
    qint64 offset = 0;
    // Empty the remote file first (only sensible with offset 0).
    bool truncate = true;
    // Set on the open file once every byte is written, before it is closed.
    std::optional<SftpSetAttributes> attributes;
    // Put in place of this path after the close, in one step (posix-rename@openssh.com;
    // only where the server offers it).
    QString renameTo;
};

// A bulk download of a remote file into a local file (appending from `offset`), into
// memory (at most maxLength bytes) or into a SHA-256 digest.
struct SftpDownloadRequest {
    enum Sink { File, Memory, Sha256 };
    QString remotePath;
    Sink sink = File;
    QString localPath;
    qint64 offset = 0;
    qint64 maxLength = -1;
    // The size the listing gave, when known: reads stop there and one more asks for the
    // end, so a small file costs one round trip.
    qint64 expectedSize = -1;
};

Q_DECLARE_METATYPE(SshConnectOptions)
Q_DECLARE_METATYPE(SshHostKey)
Q_DECLARE_METATYPE(SshLoginStep)
Q_DECLARE_METATYPE(SshExecResult)
Q_DECLARE_METATYPE(SftpEntry)

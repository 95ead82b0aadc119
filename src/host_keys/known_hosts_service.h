#pragma once

#include "core/errors.h"

#include <QList>
#include <QString>
#include <optional>

class PreferenceStore;

// One trusted SSH host key of this device.
struct KnownHost {
    QString hostname;
    int port = 22;
    // The negotiated host-key algorithm ("ssh-ed25519", "rsa-sha2-512", ...).
    QString algorithm;
    // MD5 of the key blob, "aa:bb:..." (47 characters).
    QString fingerprint;
    // Local time of trusting, ISO-8601 without a zone.
    QString addedAt;
    // SHA-256 of the key blob ("SHA256:..."); MD5 alone could be matched by a forged key.
    QString fingerprintSha256;

    // "host:port", the store's key.
    QString key() const { return hostname + QLatin1Char(':') + QString::number(port); }
    bool operator==(const KnownHost &) const = default;
};

enum class KnownHostVerdict { Unknown, Trusted, Changed };

// The stored list cannot be read. Every operation but `reset` fails with it until the
// user resets the list (the known hosts panel offers that).
class KnownHostsCorruptError : public FormatError {
public:
    using FormatError::FormatError;
};

// The host keys trusted on this device, as one JSON text under "ssh_known_hosts" in
// the preference store, in the order added. Each operation reads the whole list and
// each change writes it back; all run synchronously on the UI thread, so two changes
// never interleave. Write failures of the store pass to the caller.
class KnownHostsService {
public:
    static const QString kPreferenceKey;

    explicit KnownHostsService(PreferenceStore &preferences);

    QList<KnownHost> getAll() const;
    std::optional<KnownHost> find(const QString &hostname, int port) const;
    // Trusted only when the key type (of the algorithm: the RSA signature algorithms are
    // one key type), MD5 and SHA-256 fingerprints all match the entry.
    // An entry without a SHA-256 fingerprint cannot prove its key: it is Unknown when
    // the rest matches, so the user is asked again and the full fingerprint is stored.
    KnownHostVerdict verify(const QString &hostname, int port, const QString &algorithm,
        const QString &fingerprint, const QString &fingerprintSha256) const;
    // Replaces any entry of the same host and port; the new one goes to the end.
    void add(const KnownHost &entry);
    void remove(const QString &hostname, int port);
    // Drops the whole list, readable or not.
    void reset();

    // The current local time in the form of `KnownHost::addedAt`.
    static QString timestampNow();

private:
    void write(const QList<KnownHost> &entries);

    PreferenceStore &_preferences;
};

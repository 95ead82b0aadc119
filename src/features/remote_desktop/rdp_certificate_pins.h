#pragma once

#include <QString>
#include <optional>

class PreferenceStore;

enum class CertificateVerdict { Unknown, Trusted, Changed };

// The RDP server certificates trusted on this device: the SHA-256 of each, per host and
// port, as one JSON object under "rdp_certificate_pins" beside the known SSH hosts.
class RdpCertificatePins {
public:
    static const QString kPreferenceKey;

    explicit RdpCertificatePins(PreferenceStore &preferences);

    CertificateVerdict verify(const QString &host, int port, const QString &sha256) const;
    void pin(const QString &host, int port, const QString &sha256);
    std::optional<QString> find(const QString &host, int port) const;

private:
    PreferenceStore &_preferences;
};

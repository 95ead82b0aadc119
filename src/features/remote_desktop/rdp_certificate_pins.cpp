/*
 * Remembers which certificate fingerprint is trusted for an RDP endpoint, in one JSON preference.
 * Lookups and changes read the stored object afresh, so there is no cached copy to keep in step.
 */
#include "features/remote_desktop/rdp_certificate_pins.h"

#include "storage/preference_store.h"

#include <QJsonDocument>
#include <QJsonObject>

const QString RdpCertificatePins::kPreferenceKey = QStringLiteral("rdp_certificate_pins");

namespace {

// Host names differing only in case or outer blanks share a pin: " PC.Local" with port 3389
// becomes "pc.local:3389". Another port is another entry.
QString pinKey(const QString &host, int port)
{
    return host.trimmed().toLower() + QLatin1Char(':') + QString::number(port);
}

// A missing preference or text that is not a JSON object reads as no pins, which makes endpoints
// Unknown rather than failing.
QJsonObject readPins(const PreferenceStore &preferences)
{
    const std::optional<QVariant> stored = preferences.value(RdpCertificatePins::kPreferenceKey);
    return stored ? QJsonDocument::fromJson(stored->toString().toUtf8()).object() : QJsonObject();
}

} // namespace

RdpCertificatePins::RdpCertificatePins(PreferenceStore &preferences) : _preferences(preferences) {}

std::optional<QString> RdpCertificatePins::find(const QString &host, int port) const
{
    const QJsonValue pinned = readPins(_preferences).value(pinKey(host, port));
    return pinned.isString() ? std::optional<QString>(pinned.toString()) : std::nullopt;
}

CertificateVerdict RdpCertificatePins::verify(const QString &host, int port, const QString &sha256) const
{
    const std::optional<QString> pinned = find(host, port);
    if (!pinned)
        return CertificateVerdict::Unknown;
    return pinned->compare(sha256, Qt::CaseInsensitive) == 0 ? CertificateVerdict::Trusted : CertificateVerdict::Changed;
}

// Replaces an earlier pin of the same endpoint and keeps the others.
void RdpCertificatePins::pin(const QString &host, int port, const QString &sha256)
{
    QJsonObject pins = readPins(_preferences);
    pins.insert(pinKey(host, port), sha256.toLower());
    _preferences.setValue(kPreferenceKey, QString::fromUtf8(QJsonDocument(pins).toJson(QJsonDocument::Compact)));
}

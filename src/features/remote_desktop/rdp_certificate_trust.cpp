/*
 * Decides whether an RDP server's certificate is acceptable and expresses the answer as a FreeRDP
 * 2 argument. The first overload probes the server and hands the result to the second, which
 * compares it with the pins, asks about an unknown one and pins it on a yes. Refusals are thrown
 * as StateError, so a returned argument means the connection may go ahead.
 */
#include "features/remote_desktop/rdp_certificate_trust.h"

#include "core/errors.h"
#include "features/remote_desktop/rdp_certificate_pins.h"
#include "features/remote_desktop/rdp_certificate_probe.h"
#include "core/failure_kind.h"

QCoro::Task<QString> rdpCertificateArgument(RdpCertificatePins &pins, QString host, int port, bool ignoreCertificate,
                                            RdpCertificateAsk ask, int timeoutMs)
{
    // Returns before the probe: with certificates ignored there is no extra connection, question
    // or pin.
    if (ignoreCertificate)
        co_return QStringLiteral("/cert:ignore");
    RdpServerSecurity server = co_await rdp_certificate_probe::probe(host, port, timeoutMs);
    const QString argument = co_await rdpCertificateArgument(pins, std::move(host), port, false, std::move(server), std::move(ask));
    co_return argument;
}

QCoro::Task<QString> rdpCertificateArgument(RdpCertificatePins &pins, QString host, int port, bool ignoreCertificate,
                                            RdpServerSecurity server, RdpCertificateAsk ask)
{
    if (ignoreCertificate)
        co_return QStringLiteral("/cert:ignore");
    const QString fingerprint = rdp_certificate_probe::certificateOf(server);
    const QString endpoint = host + QLatin1Char(':') + QString::number(port);
    const CertificateVerdict verdict = pins.verify(host, port, fingerprint);
    // Tested before the question, so the user is not offered a changed certificate to accept; the
    // old pin stays in place.
    if (verdict == CertificateVerdict::Changed)
        throw StateError(FailureKind::RdCertificateChanged,
                         QStringLiteral("The RDP certificate of ") + endpoint
                             + QStringLiteral(" has changed since it was trusted. The connection was refused."),
                         {endpoint});
    if (verdict == CertificateVerdict::Unknown) {
        bool trusted = false;
        // An empty callback means there is no one to ask, and an unknown certificate is then
        // refused.
        if (ask)
            trusted = co_await ask(endpoint, rdp_certificate_probe::grouped(fingerprint));
        if (!trusted)
            throw StateError(FailureKind::RdCertificateNotTrusted,
                             QStringLiteral("The RDP certificate of ") + endpoint + QStringLiteral(" was not trusted."), {endpoint});
        // Reached only after a yes; a later call for this host and port finds the pin and does not
        // ask again.
        pins.pin(host, port, fingerprint);
    }
    // FreeRDP 2 compares the fingerprint in its own form, hex pairs joined by colons; the
    // bare hex never matches and "deny" then refuses the certificate we pinned.
    co_return QStringLiteral("/cert:deny,fingerprint:sha256:") + rdp_certificate_probe::grouped(fingerprint).toLower();
}

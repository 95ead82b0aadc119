#pragma once

#include "features/remote_desktop/rdp_certificate_probe.h"

#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

class RdpCertificatePins;

// Asks the user whether to trust an RDP certificate not seen before ("host:port", the
// grouped SHA-256 fingerprint); true trusts it.
using RdpCertificateAsk = std::function<QCoro::Task<bool>(QString endpoint, QString fingerprint)>;

// FreeRDP 2 never decides trust itself: "/cert:ignore" only when the host says so;
// otherwise our own probe reads the certificate, a pinned one must match (a changed one
// is refused), a new one is pinned once the user trusts it, and FreeRDP gets
// "/cert:deny,fingerprint:sha256:<aa:bb:...>", so it accepts that certificate and nothing else.
QCoro::Task<QString> rdpCertificateArgument(RdpCertificatePins &pins, QString host, int port, bool ignoreCertificate,
                                            RdpCertificateAsk ask, int timeoutMs);
// The same decision for a server already probed.
QCoro::Task<QString> rdpCertificateArgument(RdpCertificatePins &pins, QString host, int port, bool ignoreCertificate,
                                            RdpServerSecurity server, RdpCertificateAsk ask);

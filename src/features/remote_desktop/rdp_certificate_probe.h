#pragma once

#include "core/errors.h"

#include <QString>
#include <qcoro/qcorotask.h>

// What an RDP endpoint chose when asked for TLS or CredSSP.
struct RdpServerSecurity {
    // CredSSP (NLA): the server checks the credentials before a session starts.
    bool nla = false;
    // The SHA-256 of the TLS certificate's DER bytes, lower-case hex without separators;
    // empty when the server offers only standard RDP security, which has no certificate.
    QString fingerprint;
};

// Our own look at an RDP endpoint: the X.224 connection request asking for TLS or CredSSP,
// then TLS on the same socket, without verifying anything.
namespace rdp_certificate_probe {
// Fails with the socket's error, or a StateError when the answer is no RDP negotiation.
QCoro::Task<RdpServerSecurity> probe(QString host, int port, int timeoutMs);
// The fingerprint; a StateError when the server offers only standard RDP security.
QString certificateOf(const RdpServerSecurity &server);
// "AA:BB:..." for showing.
QString grouped(const QString &hex);
} // namespace rdp_certificate_probe

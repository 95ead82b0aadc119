#pragma once

#include "core/errors.h"

#include <QString>
#include <qcoro/qcorotask.h>

// The server certificate of an RDP endpoint, read by our own connection: the X.224
// connection request asking for TLS or CredSSP, then TLS on the same socket, without
// verifying anything. Fails with a StateError when the server offers only standard RDP
// security (which has no certificate) and with the socket's error otherwise.
namespace rdp_certificate_probe {
// The SHA-256 of the certificate's DER bytes, lower-case hex without separators.
QCoro::Task<QString> fingerprint(QString host, int port, int timeoutMs);
// "aa:bb:..." for showing.
QString grouped(const QString &hex);
} // namespace rdp_certificate_probe

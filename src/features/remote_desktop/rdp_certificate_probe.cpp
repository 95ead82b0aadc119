/*
 * Asks an RDP server which security it supports and reads its TLS certificate, without signing in.
 * probe negotiates in clear text, then starts TLS on the same socket and returns the NLA flag with
 * the certificate's hash. The hash travels as bare lower-case hex; certificateOf insists that
 * there is one, and grouped makes the form for people.
 */
#include "features/remote_desktop/rdp_certificate_probe.h"

#include "features/remote_desktop/connection_failure.h"
#include "features/remote_desktop/socket_reader.h"
#include "core/failure_kind.h"

#include <QCryptographicHash>
#include <QSslCertificate>
#include <QSslSocket>
#include <QTimer>
#include <qcoro/qcorosignal.h>

namespace {

// TPKT (version 3, 19 bytes), X.224 connection request, RDP negotiation request for
// TLS and CredSSP (requested protocols 3).
const QByteArray kConnectionRequest("\x03\x00\x00\x13\x0e\xe0\x00\x00\x00\x00\x00\x01\x00\x08\x00\x03\x00\x00\x00", 19);

} // namespace

QCoro::Task<RdpServerSecurity> rdp_certificate_probe::probe(QString host, int port, int timeoutMs)
{
    QSslSocket socket;
    // The certificate is only read here, and self-signed ones are common on RDP hosts, so the
    // chain is not checked; trust is decided later from the fingerprint.
    socket.setPeerVerifyMode(QSslSocket::VerifyNone);
    SocketReader reader(socket, timeoutMs);
    co_await connection_failure::connect(socket, host, port, timeoutMs);
    socket.write(kConnectionRequest);
    const QByteArray header = co_await reader.read(4);
    // The length is big-endian and counts the four header bytes: 00 13 means 19, which leaves 15
    // to read. The minimum of 11 is the header plus the 7-byte confirm.
    const int length = (quint8(header.at(2)) << 8) | quint8(header.at(3));
    if (header.at(0) != 3 || header.at(1) != 0 || length < 11)
        throw StateError(FailureKind::RdNoRdpNegotiation, QStringLiteral("The endpoint did not return an RDP negotiation response."));
    const QByteArray confirm = co_await reader.read(length - 4);
    // X.224 connection confirm (7 bytes), then the 8-byte negotiation response.
    const bool negotiated = confirm.size() >= 15 && confirm.at(7) == 0x02;
    // The chosen protocol is little-endian at bytes 11 to 14, of which the low two are read: 02 00
    // gives 2, which is CredSSP. A confirm without a negotiation response, or with a failure in
    // its place, counts as 0.
    const quint32 selected = negotiated ? quint8(confirm.at(11)) | (quint8(confirm.at(12)) << 8) : 0;
    // PROTOCOL_SSL 1, PROTOCOL_HYBRID 2; neither is standard RDP security.
    if ((selected & 3) == 0)
        co_return RdpServerSecurity{};
    socket.startClientEncryption();
    // Checked before waiting, because a signal that has already fired would not come again and the
    // wait would run into its time limit.
    bool encrypted = socket.isEncrypted();
    if (!encrypted) {
        const auto done = co_await qCoro(&socket, &QSslSocket::encrypted, std::chrono::milliseconds(timeoutMs));
        encrypted = done.has_value();
    }
    if (!encrypted || socket.peerCertificate().isNull())
        throw NetworkError(FailureKind::RdTlsHandshakeFailed,
                           QStringLiteral("The TLS handshake with the RDP server failed: ") + socket.errorString(),
                           {host + QLatin1Char(':') + QString::number(port)}, socket.errorString());
    const QByteArray der = socket.peerCertificate().toDer();
    socket.abort();
    co_return RdpServerSecurity{(selected & 2) != 0,
                                QString::fromLatin1(QCryptographicHash::hash(der, QCryptographicHash::Sha256).toHex())};
}

QString rdp_certificate_probe::certificateOf(const RdpServerSecurity &server)
{
    if (server.fingerprint.isEmpty())
        throw StateError(FailureKind::RdNoCertificateToVerify,
                         QStringLiteral("This RDP server offers only standard RDP security, which has no certificate to verify."));
    return server.fingerprint;
}

// "ab12cd" becomes "AB:12:CD"; an empty string stays empty.
QString rdp_certificate_probe::grouped(const QString &hex)
{
    QStringList pairs;
    for (qsizetype i = 0; i < hex.size(); i += 2)
        pairs.append(hex.mid(i, 2).toUpper());
    return pairs.join(QLatin1Char(':'));
}

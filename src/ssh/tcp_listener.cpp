/*
 * Listens on a local IP address and passes each incoming connection on as a plain descriptor
 * instead of a Qt socket.
 */
#include "ssh/tcp_listener.h"

#include "core/errors.h"
#include "core/failure_kind.h"
#include "ssh/tcp_connect.h"

void TcpListener::open(const QString &address, int port)
{
    QHostAddress host;
    if (address.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        host = QHostAddress::LocalHost;
    else if (!host.setAddress(address))
        throw StateError(FailureKind::LocalListenAddressInvalid,
                         QStringLiteral("Could not listen on %1:%2: not an IP address.").arg(address).arg(port), {address});
    if (!listen(host, static_cast<quint16>(port))) {
        const QString endpoint = QStringLiteral("%1:%2").arg(address).arg(port);
        throw StateError(FailureKind::LocalCouldNotListen, QStringLiteral("Could not listen on %1: %2").arg(endpoint, errorString()),
                         {endpoint}, errorString());
    }
}

void TcpListener::incomingConnection(qintptr fd)
{
    // The base implementation is not called, so no QTcpSocket is made or queued, and a connected
    // slot has to take the descriptor and close it.
    setNoDelay(static_cast<int>(fd));
    emit accepted(static_cast<int>(fd));
}

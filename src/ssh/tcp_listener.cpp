#include "ssh/tcp_listener.h"

#include "core/errors.h"
#include "ssh/tcp_connect.h"

void TcpListener::open(const QString &address, int port)
{
    QHostAddress host;
    if (address.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        host = QHostAddress::LocalHost;
    else if (!host.setAddress(address))
        throw StateError(QStringLiteral("Could not listen on %1:%2: not an IP address.").arg(address).arg(port));
    if (!listen(host, static_cast<quint16>(port)))
        throw StateError(QStringLiteral("Could not listen on %1:%2: %3").arg(address).arg(port).arg(errorString()));
}

void TcpListener::incomingConnection(qintptr fd)
{
    setNoDelay(static_cast<int>(fd));
    emit accepted(static_cast<int>(fd));
}

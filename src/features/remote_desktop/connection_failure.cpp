#include "features/remote_desktop/connection_failure.h"

#include "core/errors.h"

#include <QAbstractSocket>
#include <qcoro/qcoroabstractsocket.h>

QString connection_failure::friendly(const std::exception &failure)
{
    if (dynamic_cast<const TimeoutError *>(&failure))
        return QStringLiteral("The connection timed out.");
    return errorMessage(failure);
}

QCoro::Task<> connection_failure::connect(QAbstractSocket &socket, QString host, int port, int timeoutMs)
{
    const bool connected = co_await qCoro(socket).connectToHost(host, quint16(port), QIODevice::ReadWrite,
                                                                   QAbstractSocket::AnyIPProtocol,
                                                                   std::chrono::milliseconds(timeoutMs));
    if (connected)
        co_return;
    if (socket.error() == QAbstractSocket::SocketTimeoutError || socket.state() != QAbstractSocket::UnconnectedState
        || socket.error() == QAbstractSocket::UnknownSocketError) {
        socket.abort();
        throw TimeoutError(QStringLiteral("The connection timed out."));
    }
    throw NetworkError(socket.errorString());
}

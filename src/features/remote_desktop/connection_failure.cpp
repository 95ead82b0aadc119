/*
 * Opens a test's socket within a time limit and puts connection failures into words for the user.
 * A time-out becomes a TimeoutError, which friendly recognises by its type; other connect failures
 * become a NetworkError that names the endpoint.
 */
#include "features/remote_desktop/connection_failure.h"

#include "core/errors.h"
#include "core/failure_kind.h"
#include "l10n/failure_text.h"
#include "l10n/localization_scope.h"

#include <QAbstractSocket>
#include <qcoro/qcoroabstractsocket.h>

QString connection_failure::friendly(const std::exception &failure)
{
    if (dynamic_cast<const TimeoutError *>(&failure))
        return l10n().rdConnectionTimedOut();
    return failureText(failure);
}

QCoro::Task<> connection_failure::connect(QAbstractSocket &socket, QString host, int port, int timeoutMs)
{
    const bool connected = co_await qCoro(socket).connectToHost(host, quint16(port), QIODevice::ReadWrite,
                                                                   QAbstractSocket::AnyIPProtocol,
                                                                   std::chrono::milliseconds(timeoutMs));
    if (connected)
        co_return;
    // A time-out has three signs: the socket says so, it is still resolving or connecting when the
    // wait ends, or it has recorded no specific error. The abort drops the half-open attempt, so
    // the caller gets the socket back unconnected.
    if (socket.error() == QAbstractSocket::SocketTimeoutError || socket.state() != QAbstractSocket::UnconnectedState
        || socket.error() == QAbstractSocket::UnknownSocketError) {
        socket.abort();
        throw TimeoutError(FailureKind::RdConnectionTimedOut, QStringLiteral("The connection timed out."));
    }
    const QString endpoint = host + QLatin1Char(':') + QString::number(port);
    throw NetworkError(FailureKind::SshCouldNotConnect,
                       QStringLiteral("Could not connect to ") + endpoint + QStringLiteral(": ")
                           + socket.errorString(), {endpoint}, socket.errorString());
}

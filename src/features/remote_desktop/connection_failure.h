#pragma once

#include <QString>
#include <exception>
#include <qcoro/qcorotask.h>

class QAbstractSocket;

// What the connection tests say about a failure, and their bounded connect.
namespace connection_failure {
// "The connection timed out." for any time-out, the message of our own failures and of
// socket errors, the text of anything else.
QString friendly(const std::exception &failure);
// Connects within the time limit; a TimeoutError or a NetworkError with the socket's
// own message otherwise.
QCoro::Task<> connect(QAbstractSocket &socket, QString host, int port, int timeoutMs);
} // namespace connection_failure

#pragma once

#include <QString>
#include <exception>
#include <qcoro/qcorotask.h>

class QAbstractSocket;

// What the connection tests say about a failure, and their bounded connect.
namespace connection_failure {
// "The connection timed out." for any time-out, the failure's text for anything else.
QString friendly(const std::exception &failure);
// Connects within the time limit; a TimeoutError, or a NetworkError that names the endpoint
// with the socket's own words after it.
QCoro::Task<> connect(QAbstractSocket &socket, QString host, int port, int timeoutMs);
} // namespace connection_failure

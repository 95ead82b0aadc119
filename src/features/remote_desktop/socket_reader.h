#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <qcoro/qcorotask.h>

// Exact-length reads over one connection; each wait for data is bounded on its own
// (TimeoutError), and an ended connection fails with "The service closed the connection
// early." (StateError). What it buffered is wiped when it goes.
class SocketReader {
public:
    SocketReader(QAbstractSocket &socket, int timeoutMs) : _socket(socket), _timeoutMs(timeoutMs) {}
    SocketReader(const SocketReader &) = delete;
    SocketReader &operator=(const SocketReader &) = delete;
    ~SocketReader();

    QCoro::Task<QByteArray> read(qsizetype count);
    // Four bytes, unsigned big-endian.
    QCoro::Task<quint32> readUint32();

private:
    QAbstractSocket &_socket;
    int _timeoutMs;
    QByteArray _buffer;
};

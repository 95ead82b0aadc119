/*
 * Turns the chunks a socket delivers into reads of an exact length. Whatever has arrived goes into
 * one buffer, read() takes its bytes from the front, and the surplus stays for the next call. The
 * reads share that buffer, so each has to be awaited before the next one starts.
 */
#include "features/remote_desktop/socket_reader.h"

#include "core/errors.h"
#include "features/remote_desktop/vnc_crypto.h"
#include "core/failure_kind.h"

#include <qcoro/qcoroabstractsocket.h>
#include <qcoro/qcoroiodevice.h>

SocketReader::~SocketReader()
{
    vnc_crypto::wipe(_buffer);
}

QCoro::Task<QByteArray> SocketReader::read(qsizetype count)
{
    while (_buffer.size() < count) {
        if (_socket.bytesAvailable() > 0) {
            _buffer += _socket.readAll();
            continue;
        }
        // Looked at only after arrived bytes are taken, so an answer sent just before the close
        // still counts.
        if (_socket.state() != QAbstractSocket::ConnectedState)
            throw StateError(FailureKind::RdServiceClosedEarly, QStringLiteral("The service closed the connection early."));
        const bool ready = co_await qCoro(_socket).waitForReadyRead(std::chrono::milliseconds(_timeoutMs));
        if (!ready && _socket.bytesAvailable() == 0) {
            if (_socket.state() != QAbstractSocket::ConnectedState)
                throw StateError(FailureKind::RdServiceClosedEarly, QStringLiteral("The service closed the connection early."));
            throw TimeoutError(FailureKind::RdConnectionTimedOut, QStringLiteral("The connection timed out."));
        }
    }
    QByteArray bytes = _buffer.left(count);
    _buffer.remove(0, count);
    co_return bytes;
}

QCoro::Task<quint32> SocketReader::readUint32()
{
    const QByteArray bytes = co_await read(4);
    // The quint8 casts keep bytes from 0x80 up from being sign-extended; 00 00 01 02 gives 258.
    co_return (quint32(quint8(bytes[0])) << 24) | (quint32(quint8(bytes[1])) << 16) | (quint32(quint8(bytes[2])) << 8)
        | quint32(quint8(bytes[3]));
}

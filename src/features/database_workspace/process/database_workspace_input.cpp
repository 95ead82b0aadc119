/*
 * Turns the bytes of a file descriptor into text lines. Each notifier activation does one read;
 * feed() splits the bytes, carrying an unfinished line over in _pending, and emitLine() decodes
 * each finished one. Whatever ends the reading goes through stop(), after which feed() and
 * finish() do nothing, so either ended() or failed() is emitted, and only once.
 */
#include "features/database_workspace/process/database_workspace_input.h"

#include <QSocketNotifier>
#include <QStringDecoder>
#include <cerrno>
#include <cstring>
#include <unistd.h>

DatabaseWorkspaceInput::DatabaseWorkspaceInput(int fd, QObject *parent) : QObject(parent), _fd(fd)
{
    if (_fd < 0)
        return;
    _notifier = new QSocketNotifier(_fd, QSocketNotifier::Read, this);
    connect(_notifier, &QSocketNotifier::activated, this, &DatabaseWorkspaceInput::readAvailable);
}

void DatabaseWorkspaceInput::readAvailable()
{
    char buffer[65536];
    const ssize_t count = ::read(_fd, buffer, sizeof buffer);
    if (count > 0) {
        feed(QByteArray(buffer, count));
    } else if (count == 0) {
        // EAGAIN and EINTR are no failure: the notifier fires again when there is data.
        finish();
    } else if (errno != EAGAIN && errno != EINTR) {
        stop();
        emit failed(QString::fromLocal8Bit(strerror(errno)));
    }
}

void DatabaseWorkspaceInput::feed(const QByteArray &bytes)
{
    for (const char byte : bytes) {
        // Tested for each byte because emitting a line can stop the reader in mid-buffer.
        if (_stopped)
            return;
        // With "a\r\nb" the CR already emitted "a"; its LF must not produce an empty line.
        if (_afterCr) {
            _afterCr = false;
            if (byte == '\n')
                continue;
        }
        if (byte == '\n' || byte == '\r') {
            _afterCr = byte == '\r';
            const QByteArray complete = _pending;
            _pending.clear();
            emitLine(complete);
        } else if (_pending.size() < kMaxLineBytes) {
            _pending.append(byte);
        } else {
            stop();
            emit failed(QStringLiteral("A line on the workspace input is longer than %1 MiB.").arg(kMaxLineBytes / 1024 / 1024));
        }
    }
}

void DatabaseWorkspaceInput::finish()
{
    if (_stopped)
        return;
    // A last line without a line end still counts.
    if (!_pending.isEmpty()) {
        const QByteArray last = _pending;
        _pending.clear();
        emitLine(last);
    }
    // If that line was malformed, failed() has already been emitted and ended() must not follow.
    if (_stopped)
        return;
    stop();
    emit ended();
}

void DatabaseWorkspaceInput::emitLine(const QByteArray &bytes)
{
    // Stateless makes a character cut off at the end of the line an error too.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(bytes);
    if (decoder.hasError()) {
        stop();
        emit failed(QStringLiteral("Invalid UTF-8 on the workspace input."));
        return;
    }
    emit line(text);
}

void DatabaseWorkspaceInput::stop()
{
    _stopped = true;
    if (_notifier)
        _notifier->setEnabled(false);
}

#include "ssh/ssh_channel.h"

#include "ssh/ssh_client.h"
#include "ssh/ssh_worker.h"

#include <QMetaMethod>
#include <utility>

SshChannel::SshChannel(SshClient *client, int channelId)
    : TerminalTransport(client), _client(client), _channelId(channelId) {}

SshChannel::~SshChannel()
{
    close();
}

void SshChannel::write(const QByteArray &bytes)
{
    if (_open && _client && _client->worker())
        _client->worker()->post(&SshWorker::writeChannel, _channelId, bytes);
}

void SshChannel::resize(int cols, int rows)
{
    if (_open && _client && _client->worker())
        _client->worker()->post(&SshWorker::resizeChannel, _channelId, cols, rows);
}

void SshChannel::setOutputPaused(bool paused)
{
    if (_open && _client && _client->worker())
        _client->worker()->post(&SshWorker::pauseChannel, _channelId, paused);
}

void SshChannel::close()
{
    if (!_open)
        return;
    _open = false;
    if (_client && _client->worker())
        _client->worker()->post(&SshWorker::closeChannel, _channelId);
}

void SshChannel::deliver(const QByteArray &bytes)
{
    if (_finished)
        return;
    // Kept while nobody listens, and behind what is kept already, so the order holds.
    if (!_early.isEmpty() || !isSignalConnected(QMetaMethod::fromSignal(&TerminalTransport::output))) {
        _early += bytes;
        return;
    }
    emit output(bytes);
}

void SshChannel::end(int exitStatus)
{
    if (_finished)
        return;
    _finished = true;
    _open = false;
    _exitStatus = exitStatus;
    // The end follows the kept output to its listener; one who waits for the end alone
    // is not kept waiting for a listener that may never come. An end nobody listens to
    // yet (a command that ended before its opener resumed) waits for its listener.
    const bool endListened = isSignalConnected(QMetaMethod::fromSignal(&TerminalTransport::finished));
    if (endListened
        && (_early.isEmpty() || !isSignalConnected(QMetaMethod::fromSignal(&TerminalTransport::output)))) {
        emit finished();
        return;
    }
    _finishPending = true;
}

void SshChannel::connectNotify(const QMetaMethod &signal)
{
    // The listener is being connected: it gets the early output (and a pending end) on
    // the next turn; a listener of the end alone gets the end.
    const bool output = signal == QMetaMethod::fromSignal(&TerminalTransport::output) && !_early.isEmpty();
    const bool end = signal == QMetaMethod::fromSignal(&TerminalTransport::finished) && _finishPending;
    if (output || end)
        QMetaObject::invokeMethod(this, &SshChannel::flushEarly, Qt::QueuedConnection);
}

void SshChannel::flushEarly()
{
    if (!_early.isEmpty() && isSignalConnected(QMetaMethod::fromSignal(&TerminalTransport::output)))
        emit output(std::exchange(_early, {}));
    if (std::exchange(_finishPending, false))
        emit finished();
}

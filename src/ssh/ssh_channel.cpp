#include "ssh/ssh_channel.h"

#include "ssh/ssh_client.h"
#include "ssh/ssh_worker.h"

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
    if (!_finished)
        emit output(bytes);
}

void SshChannel::end(int exitStatus)
{
    if (_finished)
        return;
    _finished = true;
    _open = false;
    _exitStatus = exitStatus;
    emit finished();
}

#include "ssh/sftp_channel.h"

#include "ssh/ssh_client.h"
#include "ssh/ssh_error.h"
#include "ssh/ssh_worker.h"

#include <functional>

namespace {

using Post = std::function<void(ConnectionWorker<SshWorker> &worker, quint64 id, int sftpId)>;

QCoro::Task<QVariant> send(QPointer<SshClient> client, int sftpId, Post post)
{
    if (!client)
        throw SshError(SshError::Closed, QStringLiteral("Connection closed."));
    SshClient *owner = client.data();
    const std::function<void(quint64)> posting = [owner, sftpId, post](quint64 id) {
        post(*owner->worker(), id, sftpId);
    };
    const QVariant value = co_await owner->request(posting);
    co_return value;
}

} // namespace

SftpChannel::SftpChannel(SshClient *client, int sftpId) : QObject(client), _client(client), _sftpId(sftpId) {}

SftpChannel::~SftpChannel()
{
    if (_client && _client->worker())
        _client->worker()->post(&SshWorker::closeSftp, _sftpId);
}

QCoro::Task<QList<SftpEntry>> SftpChannel::list(QString path)
{
    const Post post = [path](ConnectionWorker<SshWorker> &worker, quint64 id, int sftpId) {
        worker.post(&SshWorker::sftpList, id, sftpId, path);
    };
    const QVariant value = co_await send(_client, _sftpId, post);
    co_return value.value<QList<SftpEntry>>();
}

QCoro::Task<SftpEntry> SftpChannel::stat(QString path)
{
    const Post post = [path](ConnectionWorker<SshWorker> &worker, quint64 id, int sftpId) {
        worker.post(&SshWorker::sftpStat, id, sftpId, path);
    };
    const QVariant value = co_await send(_client, _sftpId, post);
    co_return value.value<SftpEntry>();
}

QCoro::Task<QByteArray> SftpChannel::read(QString path, qint64 offset, qint64 length)
{
    const Post post = [path, offset, length](ConnectionWorker<SshWorker> &worker, quint64 id, int sftpId) {
        worker.post(&SshWorker::sftpRead, id, sftpId, path, offset, length);
    };
    const QVariant value = co_await send(_client, _sftpId, post);
    co_return value.toByteArray();
}

QCoro::Task<> SftpChannel::write(QString path, qint64 offset, QByteArray bytes, bool truncate)
{
    const Post post = [path, offset, bytes, truncate](ConnectionWorker<SshWorker> &worker, quint64 id, int sftpId) {
        worker.post(&SshWorker::sftpWrite, id, sftpId, path, offset, bytes, truncate);
    };
    co_await send(_client, _sftpId, post);
}

QCoro::Task<> SftpChannel::makeDirectory(QString path)
{
    const Post post = [path](ConnectionWorker<SshWorker> &worker, quint64 id, int sftpId) {
        worker.post(&SshWorker::sftpMakeDirectory, id, sftpId, path);
    };
    co_await send(_client, _sftpId, post);
}

QCoro::Task<> SftpChannel::remove(QString path)
{
    const Post post = [path](ConnectionWorker<SshWorker> &worker, quint64 id, int sftpId) {
        worker.post(&SshWorker::sftpRemove, id, sftpId, path, false);
    };
    co_await send(_client, _sftpId, post);
}

QCoro::Task<> SftpChannel::removeDirectory(QString path)
{
    const Post post = [path](ConnectionWorker<SshWorker> &worker, quint64 id, int sftpId) {
        worker.post(&SshWorker::sftpRemove, id, sftpId, path, true);
    };
    co_await send(_client, _sftpId, post);
}

QCoro::Task<> SftpChannel::rename(QString from, QString to)
{
    const Post post = [from, to](ConnectionWorker<SshWorker> &worker, quint64 id, int sftpId) {
        worker.post(&SshWorker::sftpRename, id, sftpId, from, to);
    };
    co_await send(_client, _sftpId, post);
}

/*
 * Offers SFTP operations as coroutines whose work is done by the client's worker. An operation
 * packs its arguments into a command or a transfer request and passes it to command, fetch or
 * upload. Those give the client's request a function that posts the work under the id it receives,
 * then wait for the QVariant that answers it. The operation unpacks that variant, so its type must
 * match what the worker stores.
 */
#include "ssh/sftp_channel.h"

#include "ssh/ssh_client.h"
#include "ssh/ssh_error.h"
#include "ssh/ssh_worker.h"

#include <functional>

namespace {

// A command may be many round trips (a large folder over a slow link): it gets this many
// step limits before the server counts as gone.
constexpr int kCommandSteps = 6;

// Makes a control when the caller passed none, so the worker is handed a non-null one.
std::shared_ptr<SftpTransferControl> orNew(std::shared_ptr<SftpTransferControl> control)
{
    return control ? std::move(control) : std::make_shared<SftpTransferControl>();
}

} // namespace

SftpChannel::SftpChannel(SshClient *client, int sftpId, bool posixRename)
    : QObject(client), _client(client), _sftpId(sftpId), _posixRename(posixRename)
{
}

SftpChannel::~SftpChannel()
{
    // The QPointer reads null once the client is gone; then, or without a worker, there is nothing
    // to post the close to.
    if (_client && _client->worker())
        _client->worker()->post(&SshWorker::closeSftp, _sftpId);
}

QCoro::Task<QVariant> SftpChannel::command(SftpCommand command)
{
    if (!_client)
        throw SshError::closed();
    // Copied to locals so that the posted function does not capture this channel.
    SshClient *client = _client.data();
    const int sftpId = _sftpId;
    const std::function<void(quint64)> post = [client, sftpId, command](quint64 id) {
        client->worker()->post(&SshWorker::sftpCommand, id, sftpId, command);
    };
    // Six step limits cover the whole command: a step limit of 10000 ms allows 60000 ms.
    const QVariant value = co_await client->request(post, client->stepLimitMs() * kCommandSteps);
    co_return value;
}

QCoro::Task<QVariant> SftpChannel::fetch(SftpDownloadRequest request, std::shared_ptr<SftpTransferControl> control)
{
    if (!_client)
        throw SshError::closed();
    SshClient *client = _client.data();
    const int sftpId = _sftpId;
    const std::function<void(quint64)> post = [client, sftpId, request, control](quint64 id) {
        client->worker()->post(&SshWorker::sftpDownload, id, sftpId, request, control);
    };
    // A transfer's duration depends on the file size, so it runs without a limit.
    const QVariant value = co_await client->request(post, SshClient::kNoLimit);
    co_return value;
}

QCoro::Task<QList<SftpEntry>> SftpChannel::list(QString path)
{
    // The fields are operation, path, second path and attributes; only the renames fill the second
    // path.
    const SftpCommand request{SftpCommand::List, path, {}, {}};
    const QVariant value = co_await command(request);
    co_return value.value<QList<SftpEntry>>();
}

QCoro::Task<SftpEntry> SftpChannel::stat(QString path)
{
    const SftpCommand request{SftpCommand::Stat, path, {}, {}};
    const QVariant value = co_await command(request);
    co_return value.value<SftpEntry>();
}

QCoro::Task<SftpEntry> SftpChannel::lstat(QString path)
{
    const SftpCommand request{SftpCommand::Lstat, path, {}, {}};
    const QVariant value = co_await command(request);
    co_return value.value<SftpEntry>();
}

QCoro::Task<> SftpChannel::setAttributes(QString path, SftpSetAttributes attributes)
{
    const SftpCommand request{SftpCommand::SetStat, path, {}, attributes};
    co_await command(request);
}

QCoro::Task<QString> SftpChannel::realPath(QString path)
{
    const SftpCommand request{SftpCommand::RealPath, path, {}, {}};
    const QVariant value = co_await command(request);
    co_return value.toString();
}

QCoro::Task<QByteArray> SftpChannel::read(QString path, qint64 offset, qint64 length)
{
    SftpDownloadRequest request;
    request.remotePath = path;
    request.sink = SftpDownloadRequest::Memory;
    request.offset = offset;
    request.maxLength = length;
    // This control is not shared with the caller, so a read cannot be paused or cancelled through
    // it.
    const std::shared_ptr<SftpTransferControl> control = orNew({});
    const QVariant value = co_await fetch(request, control);
    co_return value.toByteArray();
}

QCoro::Task<> SftpChannel::write(QString path, qint64 offset, QByteArray bytes, bool truncate)
{
    SftpUploadRequest request;
    request.remotePath = path;
    request.offset = 0;
    request.truncate = truncate;
    // The writer sends its buffer from `offset` of the buffer: pad the front.
    if (offset > 0) {
        // For offset 5 and 3 bytes the buffer is 5 zeros plus the bytes, 8 in all, and sending
        // starts at index 5; memory use therefore grows with the offset.
        request.offset = offset;
        request.bytes = QByteArray(offset, '\0') + bytes;
    } else {
        // A negative offset also ends here and is written at 0.
        request.bytes = bytes;
    }
    co_await upload(request);
}

QCoro::Task<> SftpChannel::makeDirectory(QString path)
{
    const SftpCommand request{SftpCommand::MakeDirectory, path, {}, {}};
    co_await command(request);
}

QCoro::Task<> SftpChannel::remove(QString path)
{
    const SftpCommand request{SftpCommand::Remove, path, {}, {}};
    co_await command(request);
}

QCoro::Task<> SftpChannel::removeDirectory(QString path)
{
    const SftpCommand request{SftpCommand::RemoveDirectory, path, {}, {}};
    co_await command(request);
}

QCoro::Task<> SftpChannel::rename(QString from, QString to)
{
    const SftpCommand request{SftpCommand::Rename, from, to, {}};
    co_await command(request);
}

QCoro::Task<> SftpChannel::replace(QString from, QString to)
{
    if (_posixRename) {
        const SftpCommand request{SftpCommand::PosixRename, from, to, {}};
        co_await command(request);
        co_return;
    }
    // Plain rename fails while `to` exists, so the removal must finish first; until the rename is
    // done there is no file at `to`.
    try {
        const SftpCommand request{SftpCommand::Remove, to, {}, {}};
        co_await command(request);
    } catch (const SshError &error) {
        // Status 2 is "no such file": nothing was in the way, so the rename can go ahead. Other
        // errors end the replace before `from` is renamed.
        if (error.sftpStatus() != 2)
            throw;
    }
    const SftpCommand request{SftpCommand::Rename, from, to, {}};
    co_await command(request);
}

QCoro::Task<qint64> SftpChannel::upload(SftpUploadRequest request, std::shared_ptr<SftpTransferControl> control)
{
    if (!_client)
        throw SshError::closed();
    SshClient *client = _client.data();
    const int sftpId = _sftpId;
    const std::shared_ptr<SftpTransferControl> shared = orNew(std::move(control));
    const std::function<void(quint64)> post = [client, sftpId, request, shared](quint64 id) {
        client->worker()->post(&SshWorker::sftpUpload, id, sftpId, request, shared);
    };
    const QVariant value = co_await client->request(post, SshClient::kNoLimit);
    co_return value.toLongLong();
}

QCoro::Task<qint64> SftpChannel::download(SftpDownloadRequest request, std::shared_ptr<SftpTransferControl> control)
{
    // Set here whatever the caller chose, because the result is read as a byte count.
    request.sink = SftpDownloadRequest::File;
    const std::shared_ptr<SftpTransferControl> shared = orNew(std::move(control));
    const QVariant value = co_await fetch(request, shared);
    co_return value.toLongLong();
}

QCoro::Task<QString> SftpChannel::sha256(QString path, std::shared_ptr<SftpTransferControl> control)
{
    SftpDownloadRequest request;
    request.remotePath = path;
    // With this sink the answer is the digest as text, not the content or a byte count.
    request.sink = SftpDownloadRequest::Sha256;
    const std::shared_ptr<SftpTransferControl> shared = orNew(std::move(control));
    const QVariant value = co_await fetch(request, shared);
    co_return value.toString();
}

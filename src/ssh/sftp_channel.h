#pragma once

#include "ssh/ssh_types.h"

#include <QObject>
#include <QPointer>
#include <memory>
#include <qcoro/qcorotask.h>

class SshClient;
struct SftpCommand;

// An SFTP session on an SshClient's connection: each operation is one task that throws
// SshError (kind Sftp with the server's status code, or a connection-level kind) naming
// the path and the server's reason. Operations of one session may run at once; bulk
// transfers keep many requests in flight. Destroying it closes the session.
class SftpChannel : public QObject {
    Q_OBJECT
public:
    SftpChannel(SshClient *client, int sftpId, bool posixRename);
    ~SftpChannel() override;

    // The server renames over an existing name atomically (posix-rename@openssh.com).
    bool supportsAtomicReplace() const { return _posixRename; }

    // Without "." and "..", attributes as listed (links not followed).
    QCoro::Task<QList<SftpEntry>> list(QString path);
    // stat follows links, lstat does not.
    QCoro::Task<SftpEntry> stat(QString path);
    QCoro::Task<SftpEntry> lstat(QString path);
    QCoro::Task<> setAttributes(QString path, SftpSetAttributes attributes);
    QCoro::Task<QString> realPath(QString path);
    // Up to length bytes from offset (fewer at the end of the file).
    QCoro::Task<QByteArray> read(QString path, qint64 offset, qint64 length);
    // Creates the file when missing; truncate empties it first.
    QCoro::Task<> write(QString path, qint64 offset, QByteArray bytes, bool truncate);
    QCoro::Task<> makeDirectory(QString path);
    QCoro::Task<> remove(QString path);
    QCoro::Task<> removeDirectory(QString path);
    // Fails when `to` exists (SFTP v3 rename).
    QCoro::Task<> rename(QString from, QString to);
    // Puts `from` in place of `to` in one step where the server can; otherwise removes
    // `to` first (the only way plain SFTP v3 offers).
    QCoro::Task<> replace(QString from, QString to);

    // Bulk transfers; each returns the bytes the destination holds. `control` may be
    // shared with the caller to pause, cancel, limit and follow it.
    QCoro::Task<qint64> upload(SftpUploadRequest request, std::shared_ptr<SftpTransferControl> control = {});
    QCoro::Task<qint64> download(SftpDownloadRequest request, std::shared_ptr<SftpTransferControl> control = {});
    // SHA-256 of a remote file as 64 lower-case hex digits, read in pipelined requests.
    QCoro::Task<QString> sha256(QString path, std::shared_ptr<SftpTransferControl> control = {});

private:
    QCoro::Task<QVariant> command(SftpCommand command);
    QCoro::Task<QVariant> fetch(SftpDownloadRequest request, std::shared_ptr<SftpTransferControl> control);

    QPointer<SshClient> _client;
    int _sftpId;
    bool _posixRename;
};

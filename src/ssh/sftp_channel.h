#pragma once

#include "ssh/ssh_types.h"

#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

class SshClient;

// An SFTP session on an SshClient's connection: each operation is one task that throws
// SshError (kind Sftp) with the path and the server's reason. Destroying it closes the
// session.
class SftpChannel : public QObject {
    Q_OBJECT
public:
    SftpChannel(SshClient *client, int sftpId);
    ~SftpChannel() override;

    // Without "." and "..".
    QCoro::Task<QList<SftpEntry>> list(QString path);
    QCoro::Task<SftpEntry> stat(QString path);
    // Up to length bytes from offset (fewer at the end of the file).
    QCoro::Task<QByteArray> read(QString path, qint64 offset, qint64 length);
    // Creates the file when missing; truncate empties it first.
    QCoro::Task<> write(QString path, qint64 offset, QByteArray bytes, bool truncate);
    QCoro::Task<> makeDirectory(QString path);
    QCoro::Task<> remove(QString path);
    QCoro::Task<> removeDirectory(QString path);
    QCoro::Task<> rename(QString from, QString to);

private:
    QPointer<SshClient> _client;
    int _sftpId;
};

// The SFTP commands of SshWorker: one libssh SFTP session per id, each step blocking on
// the worker's thread. Reads and writes go in 64 KiB requests (a single write of 256 KiB
// fails against OpenSSH).
#include "ssh/ssh_error.h"
#include "ssh/ssh_worker.h"

#include <fcntl.h>
#include <memory>

namespace {

constexpr qint64 kChunk = 64 * 1024;

QString sftpMessage(int code)
{
    switch (code) {
    case SSH_FX_NO_SUCH_FILE:
    case SSH_FX_NO_SUCH_PATH:
        return QStringLiteral("No such file or folder");
    case SSH_FX_PERMISSION_DENIED:
        return QStringLiteral("Permission denied");
    case SSH_FX_FILE_ALREADY_EXISTS:
        return QStringLiteral("It already exists");
    case SSH_FX_WRITE_PROTECT:
        return QStringLiteral("The file system is read-only");
    case SSH_FX_EOF:
        return QStringLiteral("Unexpected end of file");
    default:
        return QStringLiteral("The server could not do it (SFTP error %1)").arg(code);
    }
}

SftpEntry entryFrom(sftp_attributes attributes, const QString &fallbackName)
{
    SftpEntry entry;
    entry.name = attributes->name ? QString::fromUtf8(attributes->name) : fallbackName;
    entry.size = static_cast<qint64>(attributes->size);
    entry.permissions = attributes->permissions;
    entry.modifiedAt = static_cast<qint64>(attributes->mtime);
    entry.isDirectory = attributes->type == SSH_FILEXFER_TYPE_DIRECTORY;
    entry.isSymlink = attributes->type == SSH_FILEXFER_TYPE_SYMLINK;
    return entry;
}

struct FileCloser {
    void operator()(sftp_file file) const { sftp_close(file); }
};
using File = std::unique_ptr<sftp_file_struct, FileCloser>;

} // namespace

sftp_session SshWorker::sftpById(int sftpId) const
{
    requireConnected();
    const sftp_session sftp = _sftp.value(sftpId);
    if (!sftp)
        throw SshError(SshError::Sftp, QStringLiteral("The SFTP session is closed."));
    return sftp;
}

void SshWorker::throwSftpError(sftp_session sftp, const QString &path) const
{
    const int code = sftp_get_error(sftp);
    if (code == SSH_FX_OK || code == SSH_FX_CONNECTION_LOST || code == SSH_FX_NO_CONNECTION)
        throwSessionError(SshError::Sftp, path);
    throw SshError(SshError::Sftp, path + QStringLiteral(": ") + sftpMessage(code));
}

void SshWorker::openSftp(quint64 id)
{
    run(id, [&]() -> QVariant {
        requireConnected();
        sftp_session sftp = sftp_new(_session);
        if (!sftp)
            throwSessionError(SshError::Sftp, QStringLiteral("The server refused SFTP"));
        if (sftp_init(sftp) != SSH_OK) {
            sftp_free(sftp);
            throwSessionError(SshError::Sftp, QStringLiteral("The server refused SFTP"));
        }
        const int sftpId = _nextId++;
        _sftp.insert(sftpId, sftp);
        return sftpId;
    });
}

void SshWorker::closeSftp(int sftpId)
{
    if (const sftp_session sftp = _sftp.take(sftpId))
        sftp_free(sftp);
}

void SshWorker::sftpList(quint64 id, int sftpId, QString path)
{
    run(id, [&]() -> QVariant {
        const sftp_session sftp = sftpById(sftpId);
        const QByteArray name = path.toUtf8();
        sftp_dir dir = sftp_opendir(sftp, name.constData());
        if (!dir)
            throwSftpError(sftp, path);
        QList<SftpEntry> entries;
        while (sftp_attributes attributes = sftp_readdir(sftp, dir)) {
            const SftpEntry entry = entryFrom(attributes, QString());
            sftp_attributes_free(attributes);
            if (entry.name != QLatin1String(".") && entry.name != QLatin1String(".."))
                entries.append(entry);
        }
        const bool complete = sftp_dir_eof(dir);
        sftp_closedir(dir);
        if (!complete)
            throwSftpError(sftp, path);
        return QVariant::fromValue(entries);
    });
}

void SshWorker::sftpStat(quint64 id, int sftpId, QString path)
{
    run(id, [&]() -> QVariant {
        const sftp_session sftp = sftpById(sftpId);
        const QByteArray name = path.toUtf8();
        sftp_attributes attributes = sftp_stat(sftp, name.constData());
        if (!attributes)
            throwSftpError(sftp, path);
        const SftpEntry entry = entryFrom(attributes, path.section(QLatin1Char('/'), -1));
        sftp_attributes_free(attributes);
        return QVariant::fromValue(entry);
    });
}

void SshWorker::sftpRead(quint64 id, int sftpId, QString path, qint64 offset, qint64 length)
{
    run(id, [&]() -> QVariant {
        const sftp_session sftp = sftpById(sftpId);
        const QByteArray name = path.toUtf8();
        const File file(sftp_open(sftp, name.constData(), O_RDONLY, 0));
        if (!file || sftp_seek64(file.get(), static_cast<uint64_t>(offset)) != 0)
            throwSftpError(sftp, path);
        QByteArray data;
        QByteArray buffer(kChunk, Qt::Uninitialized);
        while (data.size() < length) {
            const ssize_t read = sftp_read(file.get(), buffer.data(), static_cast<size_t>(qMin(kChunk, length - data.size())));
            if (read < 0)
                throwSftpError(sftp, path);
            if (read == 0)
                break;
            data.append(buffer.constData(), read);
        }
        return data;
    });
}

void SshWorker::sftpWrite(quint64 id, int sftpId, QString path, qint64 offset, QByteArray bytes, bool truncate)
{
    run(id, [&]() -> QVariant {
        const sftp_session sftp = sftpById(sftpId);
        const QByteArray name = path.toUtf8();
        const int flags = O_WRONLY | O_CREAT | (truncate ? O_TRUNC : 0);
        const File file(sftp_open(sftp, name.constData(), flags, 0644));
        if (!file || sftp_seek64(file.get(), static_cast<uint64_t>(offset)) != 0)
            throwSftpError(sftp, path);
        for (qint64 done = 0; done < bytes.size();) {
            const ssize_t written = sftp_write(file.get(), bytes.constData() + done, static_cast<size_t>(qMin(kChunk, bytes.size() - done)));
            if (written <= 0)
                throwSftpError(sftp, path);
            done += written;
        }
        return {};
    });
}

void SshWorker::sftpMakeDirectory(quint64 id, int sftpId, QString path)
{
    run(id, [&]() -> QVariant {
        const sftp_session sftp = sftpById(sftpId);
        if (sftp_mkdir(sftp, path.toUtf8().constData(), 0755) != 0)
            throwSftpError(sftp, path);
        return {};
    });
}

void SshWorker::sftpRemove(quint64 id, int sftpId, QString path, bool directory)
{
    run(id, [&]() -> QVariant {
        const sftp_session sftp = sftpById(sftpId);
        const QByteArray name = path.toUtf8();
        const int rc = directory ? sftp_rmdir(sftp, name.constData()) : sftp_unlink(sftp, name.constData());
        if (rc != 0)
            throwSftpError(sftp, path);
        return {};
    });
}

void SshWorker::sftpRename(quint64 id, int sftpId, QString from, QString to)
{
    run(id, [&]() -> QVariant {
        const sftp_session sftp = sftpById(sftpId);
        if (sftp_rename(sftp, from.toUtf8().constData(), to.toUtf8().constData()) != 0)
            throwSftpError(sftp, from);
        return {};
    });
}

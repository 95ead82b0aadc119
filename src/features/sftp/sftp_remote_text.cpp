/*
 * Saves by a chain of awaited requests: stat the path, resolve it if it exists, write the
 * temporary file, set its attributes, then replace the target. Attributes go on before the
 * replacement, so the file appears under its final name with them already set. A failure in the
 * later steps leads to a cleanup attempt and is then rethrown.
 */
#include "features/sftp/sftp_remote_text.h"

#include "features/sftp/sftp_file_transfers.h"
#include "features/sftp/sftp_paths.h"
#include "features/sftp/sftp_live_channel.h"
#include "ssh/sftp_channel.h"
#include "ssh/ssh_error.h"

#include <QDateTime>
#include <exception>

namespace {

// The folder part of a remote path ("/" for a file at the root).
QString folderOf(const QString &path)
{
    // "/a" has its slash at 0 and gives "/"; "/a/b" gives "/a".
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

} // namespace

QCoro::Task<> sftpSaveFile(QPointer<SftpChannel> channel, QString path, QByteArray bytes, bool touchTimes)
{
    const std::optional<SftpEntry> existing = co_await sftpTryStat(channel, path);
    QString target = path;
    if (existing)
        target = co_await connectedChannel(channel)->realPath(path);
    const QString temporary = sftp_paths::joinRemote(folderOf(target), QStringLiteral(".") + sftp_paths::basename(target) + QStringLiteral(".tarvex-save"));
    std::exception_ptr failure;
    try {
        co_await connectedChannel(channel)->write(temporary, 0, bytes, true);
        SftpSetAttributes attributes;
        // Keeps the permission, set-id and sticky bits and drops the file type bits.
        if (existing && existing->hasPermissions)
            attributes.permissions = existing->permissions & 07777;
        if (touchTimes) {
            const qint64 now = QDateTime::currentSecsSinceEpoch();
            attributes.accessedAt = now;
            attributes.modifiedAt = now;
        }
        if (attributes.permissions || attributes.modifiedAt)
            co_await connectedChannel(channel)->setAttributes(temporary, attributes);
        co_await connectedChannel(channel)->replace(temporary, target);
    } catch (const std::exception &) {
        // co_await is not allowed inside a catch handler, so the exception is kept and the cleanup
        // runs after it.
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    // The old file is untouched; the partial copy goes, as far as the server lets it.
    try {
        if (channel)
            co_await channel->remove(temporary);
    } catch (const std::exception &) {
    }
    std::rethrow_exception(failure);
}

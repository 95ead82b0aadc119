#include "features/sftp/sftp_file_transfers.h"

#include "features/sftp/local_files.h"
#include "features/sftp/sftp_format.h"
#include "features/sftp/sftp_paths.h"
#include "features/sftp/sftp_rules.h"
#include "features/sftp/sftp_tree_walks.h"
#include "ssh/sftp_channel.h"
#include "ssh/ssh_error.h"

#include <QDateTime>
#include <QFile>
#include <chrono>
#include <qcoro/qcorotimer.h>

namespace {

constexpr int kPausePollMs = 200;
// Remote folders have no inode numbers over SFTP v3: links are tracked by their real
// path, and depth is capped besides.
constexpr int kMaxDepth = 64;

QCoro::Task<> checkpoint(SftpTransferContext &context)
{
    while (context.control->paused.load() && !context.control->canceled.load())
        co_await QCoro::sleepFor(std::chrono::milliseconds(kPausePollMs));
    if (context.control->canceled.load())
        throw SshError(SshError::Canceled, QStringLiteral("Canceled"));
}

SftpChannel *channelOf(const SftpTransferContext &context)
{
    if (!context.channel)
        throw SshError(SshError::Closed, QStringLiteral("Not connected."));
    return context.channel;
}

QString partKey(const SftpTransferContext &context, const QString &direction, const QString &part)
{
    return direction + QLatin1Char(' ') + context.server + QLatin1Char(' ') + part;
}

// The offset to resume `part` from: only the same source (size and time) as recorded,
// and no further than the part was confirmed to hold.
qint64 resumeOffset(const SftpTransferContext &context, const QString &key, qint64 partSize, qint64 sourceSize, qint64 sourceModified)
{
    if (!context.settings.useTemporaryTransferFiles || !context.settings.resumePartialTransfers || partSize >= sourceSize)
        return 0;
    const auto recorded = context.preferences ? context.preferences->partial(key) : std::nullopt;
    if (!recorded || recorded->sourceSize != sourceSize || recorded->sourceModified != sourceModified)
        return 0;
    return qMin(partSize, recorded->confirmed);
}

void rememberPart(SftpTransferContext &context, const QString &key, qint64 sourceSize, qint64 sourceModified)
{
    if (context.preferences)
        context.preferences->setPartial(key, SftpPartialRecord{sourceSize, sourceModified, context.control->confirmed.load()});
}

void startFile(SftpTransferContext &context, qint64 offset)
{
    context.control->transferred = offset;
    context.control->confirmed = offset;
    if (context.restartedAt)
        context.restartedAt(context.completedBytes + offset);
}

} // namespace

QCoro::Task<std::optional<SftpEntry>> sftpTryStat(QPointer<SftpChannel> channel, QString path)
{
    if (!channel)
        throw SshError(SshError::Closed, QStringLiteral("Not connected."));
    try {
        const SftpEntry entry = co_await channel->stat(path);
        co_return entry;
    } catch (const SshError &error) {
        if (error.sftpStatus() != 2)
            throw;
    }
    co_return std::nullopt;
}

QCoro::Task<qint64> sftpUploadFile(SftpTransferContext &context, QString localPath, QString remotePath)
{
    const bool temporary = context.settings.useTemporaryTransferFiles;
    const QString target = temporary ? remotePath + QStringLiteral(".filepart") : remotePath;
    const auto source = local_files::status(localPath, true);
    if (!source)
        throw LocalFileError(QStringLiteral("Could not read ") + localPath, QStringLiteral("No such file or directory"));
    const QString key = partKey(context, QStringLiteral("up"), target);
    const std::optional<SftpEntry> existing = co_await sftpTryStat(context.channel, target);
    qint64 offset = existing ? resumeOffset(context, key, existing->size, source->size, source->modified) : 0;
    if (existing && offset == 0)
        co_await channelOf(context)->remove(target);
    startFile(context, offset);
    rememberPart(context, key, source->size, source->modified);

    SftpUploadRequest request;
    request.localPath = localPath;
    request.remotePath = target;
    request.offset = offset;
    request.truncate = offset == 0;
    qint64 written = 0;
    try {
        written = co_await channelOf(context)->upload(request, context.control);
    } catch (...) {
        rememberPart(context, key, source->size, source->modified);
        throw;
    }
    if (context.preferences)
        context.preferences->clearPartial(key);
    if (temporary)
        co_await channelOf(context)->replace(target, remotePath);
    if (context.settings.preserveTimestamps || context.settings.preservePermissions) {
        SftpSetAttributes attributes;
        if (context.settings.preservePermissions)
            attributes.permissions = source->mode & 07777;
        if (context.settings.preserveTimestamps) {
            attributes.accessedAt = source->accessed;
            attributes.modifiedAt = source->modified;
        }
        co_await channelOf(context)->setAttributes(remotePath, attributes);
    }
    context.completedBytes += written;
    context.control->transferred = 0;
    co_return written;
}

QCoro::Task<qint64> sftpDownloadFile(SftpTransferContext &context, QString remotePath, QString localPath)
{
    const bool temporary = context.settings.useTemporaryTransferFiles;
    const QString target = temporary ? localPath + QStringLiteral(".filepart") : localPath;
    const SftpEntry source = co_await channelOf(context)->stat(remotePath);
    const QString key = partKey(context, QStringLiteral("down"), target);
    const auto existing = local_files::status(target, false);
    qint64 offset = existing && existing->isRegular ? resumeOffset(context, key, existing->size, source.size, source.modifiedAt) : 0;
    if (existing && offset == 0)
        local_files::removeFile(target);
    startFile(context, offset);
    rememberPart(context, key, source.size, source.modifiedAt);

    SftpDownloadRequest request;
    request.remotePath = remotePath;
    request.localPath = target;
    request.offset = offset;
    qint64 written = 0;
    try {
        written = co_await channelOf(context)->download(request, context.control);
    } catch (...) {
        rememberPart(context, key, source.size, source.modifiedAt);
        // An empty part holds nothing to resume from.
        const auto part = local_files::status(target, false);
        if (temporary && part && part->isRegular && part->size == 0)
            QFile::remove(target);
        throw;
    }
    if (context.preferences)
        context.preferences->clearPartial(key);
    if (temporary)
        local_files::rename(target, localPath);
    if (context.settings.preserveTimestamps && source.hasTimes)
        local_files::setModified(localPath, source.modifiedAt);
    context.completedBytes += written;
    context.control->transferred = 0;
    co_return written;
}

namespace {

QCoro::Task<qint64> uploadTree(SftpTransferContext &context, QString localPath, QString remotePath, QSet<QString> &visited)
{
    co_await checkpoint(context);
    const auto self = local_files::status(localPath, true);
    if (!self)
        throw LocalFileError(QStringLiteral("Could not read ") + localPath, QStringLiteral("No such file or directory"));
    // A folder reached twice through links (a cycle) is passed over the second time.
    const QString identity = QStringLiteral("%1:%2").arg(self->device).arg(self->inode);
    if (visited.contains(identity))
        co_return 0;
    visited.insert(identity);
    const std::optional<SftpEntry> existing = co_await sftpTryStat(context.channel, remotePath);
    if (!existing)
        co_await channelOf(context)->makeDirectory(remotePath);
    const SftpSkipPatterns skip(context.settings.transferSkipPatterns);
    qint64 total = 0;
    for (const QString &name : local_files::names(localPath)) {
        co_await checkpoint(context);
        if (skip.skips(name))
            continue;
        const QString localChild = sftp_paths::joinLocal(localPath, name);
        const QString remoteChild = sftp_paths::joinRemote(remotePath, name);
        const auto link = local_files::status(localChild, false);
        if (!link || (link->isSymlink && context.settings.symlinkCopyMode == SftpSymlinkMode::Skip))
            continue;
        const auto target = local_files::status(localChild, true);
        if (!target)
            continue;
        if (target->isDir)
            total += co_await uploadTree(context, localChild, remoteChild, visited);
        else if (target->isRegular)
            total += co_await sftpUploadFile(context, localChild, remoteChild);
    }
    co_return total;
}

QCoro::Task<qint64> downloadTree(SftpTransferContext &context, QString remotePath, QString localPath, QString localRoot,
    QSet<QString> &visited, int depth)
{
    co_await checkpoint(context);
    if (depth > kMaxDepth)
        co_return 0;
    const QString real = co_await channelOf(context)->realPath(remotePath);
    if (visited.contains(real))
        co_return 0;
    visited.insert(real);
    if (!sftp_paths::staysInside(localRoot, localPath))
        throw SshError(SshError::Sftp, QStringLiteral("%1 would be written outside %2.").arg(localPath, localRoot));
    local_files::makePath(localPath);
    const SftpSkipPatterns skip(context.settings.transferSkipPatterns);
    const QList<SftpEntry> entries = co_await channelOf(context)->list(remotePath);
    qint64 total = 0;
    for (const SftpEntry &entry : entries) {
        if (!sftp_paths::isSafeEntryName(entry.name)) {
            context.skippedNames.append(sftpVisibleName(entry.name));
            continue;
        }
        if (skip.skips(entry.name))
            continue;
        const QString remoteChild = sftp_paths::joinRemote(remotePath, entry.name);
        const QString localChild = sftp_paths::joinLocal(localPath, entry.name);
        if (!sftp_paths::staysInside(localRoot, localChild))
            throw SshError(SshError::Sftp, QStringLiteral("%1 would be written outside %2.").arg(localChild, localRoot));
        bool isDir = entry.isDirectory;
        if (entry.isSymlink) {
            if (context.settings.symlinkCopyMode == SftpSymlinkMode::Skip)
                continue;
            // A link is taken as what it points to: a folder is downloaded as a folder.
            const std::optional<SftpEntry> target = co_await sftpTryStat(context.channel, remoteChild);
            if (!target)
                continue;
            isDir = target->isDirectory;
        }
        if (isDir)
            total += co_await downloadTree(context, remoteChild, localChild, localRoot, visited, depth + 1);
        else
            total += co_await sftpDownloadFile(context, remoteChild, localChild);
    }
    co_return total;
}

} // namespace

QCoro::Task<qint64> sftpUploadDirectory(SftpTransferContext &context, QString localPath, QString remotePath)
{
    QSet<QString> visited;
    const qint64 total = co_await uploadTree(context, localPath, remotePath, visited);
    co_return total;
}

QCoro::Task<qint64> sftpDownloadDirectory(SftpTransferContext &context, QString remotePath, QString localPath)
{
    QSet<QString> visited;
    const qint64 total = co_await downloadTree(context, remotePath, localPath, localPath, visited, 0);
    co_return total;
}

QCoro::Task<qint64> sftpRemoteSize(QPointer<SftpChannel> channel, QString path, bool isDir, QString skipPatterns)
{
    if (!channel)
        throw SshError(SshError::Closed, QStringLiteral("Not connected."));
    if (!isDir) {
        const std::optional<SftpEntry> entry = co_await sftpTryStat(channel, path);
        co_return entry ? entry->size : 0;
    }
    auto count = std::make_shared<SftpSizeCount>();
    co_await sftpWalkRemoteSize(channel, path, SftpSkipPatterns(skipPatterns), count);
    co_return count->bytes.load();
}

qint64 localTreeSize(const QString &path, bool isDir, const QString &skipPatterns)
{
    if (!isDir) {
        const auto info = local_files::status(path, true);
        return info ? info->size : 0;
    }
    SftpSizeCount count;
    walkLocalSize(path, SftpSkipPatterns(skipPatterns), count);
    return count.bytes.load();
}

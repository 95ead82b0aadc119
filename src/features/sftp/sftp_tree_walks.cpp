/*
 * Walks folder trees to add up sizes, delete or search, remotely as coroutines and locally as a
 * plain recursive call. Each public function owns the state of one walk (count, visited set or
 * results) and hands it by reference to a recursive helper. The remote helpers await each request
 * before the next, so those references stay valid while the outer coroutine waits. The channel is
 * looked up anew for each request, since the session may go away while a walk is suspended.
 */
#include "features/sftp/sftp_tree_walks.h"

#include "features/sftp/local_files.h"
#include "features/sftp/sftp_paths.h"
#include "features/sftp/sftp_live_channel.h"
#include "ssh/sftp_channel.h"
#include "ssh/ssh_error.h"
#include "core/failure_kind.h"

#include <QSet>

namespace {

constexpr int kMaxSearchDepth = 20;
constexpr qsizetype kMaxSearchResults = 500;
// Links are not followed, but a server may still loop (bind mounts): a cap ends it.
constexpr int kMaxWalkDepth = 64;

// The root is depth 0, so a folder at depth 64 is still listed and one at 65 returns at once. The
// stop flag is read again for each entry because it may be set during an await.
QCoro::Task<> remoteSize(QPointer<SftpChannel> channel, QString path, const SftpSkipPatterns &skip, SftpSizeCount &count, int depth)
{
    if (count.stop.load() || depth > kMaxWalkDepth)
        co_return;
    const QList<SftpEntry> entries = co_await connectedChannel(channel)->list(path);
    for (const SftpEntry &entry : entries) {
        if (count.stop.load())
            co_return;
        if (skip.skips(entry.name))
            continue;
        // A folder with an unsafe name is neither entered nor counted, as its joined path could
        // lead elsewhere. A file with such a name still counts, because only its size is used.
        if (entry.isDirectory && sftp_paths::isSafeEntryName(entry.name)) {
            co_await remoteSize(channel, sftp_paths::joinRemote(path, entry.name), skip, count, depth + 1);
        } else if (!entry.isDirectory) {
            count.items += 1;
            count.bytes += entry.size;
        }
    }
}

void localSize(const QString &path, const SftpSkipPatterns &skip, SftpSizeCount &count, QSet<std::pair<dev_t, ino_t>> &visited)
{
    const auto self = local_files::status(path, true);
    // The set holds folders only: a folder reached again through a link adds nothing, while a file
    // with two names in the tree counts twice. A path without a status, such as a dangling link,
    // is passed over.
    if (!self || count.stop.load() || visited.contains({self->device, self->inode}))
        return;
    visited.insert({self->device, self->inode});
    for (const QString &name : local_files::names(path)) {
        if (count.stop.load())
            return;
        if (skip.skips(name))
            continue;
        const QString child = sftp_paths::joinLocal(path, name);
        const auto info = local_files::status(child, true);
        if (info && info->isDir) {
            localSize(child, skip, count, visited);
        } else if (info) {
            count.items += 1;
            count.bytes += info->size;
        }
    }
}

QCoro::Task<> deleteTree(QPointer<SftpChannel> channel, QString path, const std::function<void(qint64)> &removed, qint64 &count)
{
    const QList<SftpEntry> entries = co_await connectedChannel(channel)->list(path);
    for (const SftpEntry &entry : entries) {
        // An unsafe name ends the whole deletion instead of being skipped, because the joined path
        // could point outside this folder. Entries listed before it are already gone.
        if (!sftp_paths::isSafeEntryName(entry.name))
            throw SshError(SshError::Sftp, FailureKind::SftpUnsafeName, QStringLiteral("The server listed an unsafe name in %1.").arg(path), {path});
        const QString child = sftp_paths::joinRemote(path, entry.name);
        if (entry.isDirectory) {
            co_await deleteTree(channel, child, removed, count);
        } else {
            co_await connectedChannel(channel)->remove(child);
            ++count;
            if (removed)
                removed(count);
        }
    }
    // The server removes only an empty folder, so this must follow the loop. A folder holding two
    // files and an empty subfolder reports 1, 2, 3 and finally 4 for itself.
    co_await connectedChannel(channel)->removeDirectory(path);
    ++count;
    if (removed)
        removed(count);
}

QCoro::Task<> search(QPointer<SftpChannel> channel, QString folder, const QString &query, QStringList &results, int depth)
{
    // The limit is tested on entering a folder, not for each match: with 499 paths found, a folder
    // with 10 matching names still adds all 10, giving 509.
    if (depth > kMaxSearchDepth || results.size() >= kMaxSearchResults)
        co_return;
    const QList<SftpEntry> entries = co_await connectedChannel(channel)->list(folder);
    for (const SftpEntry &entry : entries) {
        // A name that would leave the folder is neither shown nor entered.
        if (!sftp_paths::isSafeEntryName(entry.name))
            continue;
        const QString path = sftp_paths::joinRemote(folder, entry.name);
        // Only the name is lowered here, so a query with capitals would find nothing. An empty
        // query matches every name.
        if (entry.name.toLower().contains(query))
            results.append(path);
        if (entry.isDirectory)
            co_await search(channel, path, query, results, depth + 1);
    }
}

} // namespace

QCoro::Task<> sftpWalkRemoteSize(QPointer<SftpChannel> channel, QString path, SftpSkipPatterns skip, std::shared_ptr<SftpSizeCount> count)
{
    // The coroutine holds its own share of the count and its own copy of the patterns, so both
    // last until the walk ends even if the caller lets go.
    co_await remoteSize(channel, path, skip, *count, 0);
}

void walkLocalSize(const QString &path, const SftpSkipPatterns &skip, SftpSizeCount &count)
{
    QSet<std::pair<dev_t, ino_t>> visited;
    localSize(path, skip, count, visited);
}

QCoro::Task<> sftpDeleteRemoteTree(QPointer<SftpChannel> channel, QString path, std::function<void(qint64 removed)> removed)
{
    qint64 count = 0;
    co_await deleteTree(channel, path, removed, count);
}

QCoro::Task<QStringList> sftpSearchRemote(QPointer<SftpChannel> channel, QString folder, QString query)
{
    QStringList results;
    // A failed listing throws through here, and the paths found so far are lost with it.
    co_await search(channel, folder, query, results, 0);
    co_return results;
}

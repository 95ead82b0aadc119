/*
 * Wraps POSIX file calls for the local side. Paths are encoded to the file system's bytes on the
 * way in and directory names are decoded on the way out. Failures leave as LocalFileError with the
 * path and the system's reason, whereas status() reports a missing path as an empty result. The
 * calls block, so removeTreeInBackground() moves the recursive delete to a worker thread.
 */
#include "features/sftp/local_files.h"

#include "core/worker_thread.h"

#include "ssh/file_names.h"
#include "core/failure_kind.h"

#include <QCryptographicHash>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <functional>
#include <limits>

namespace local_files {

namespace {

// Reads errno, so it must be called right after the failed call, before anything else can change
// it.
[[noreturn]] void fail(FailureKind kind, const QString &what, const QString &path)
{
    const QString reason = QString::fromLocal8Bit(std::strerror(errno));
    throw LocalFileError(kind, what + QLatin1Char(' ') + path, path, reason);
}

} // namespace

std::optional<Status> status(const QString &path, bool followLinks)
{
    struct stat info {};
    const QByteArray name = encodeFileName(path);
    // With links followed, a link whose target is missing counts as absent; isSymlink can be true
    // only when they are not followed.
    const int rc = followLinks ? ::stat(name.constData(), &info) : ::lstat(name.constData(), &info);
    if (rc != 0) {
        // ENOTDIR means that a parent in the path is not a directory, so the path cannot exist
        // either. Other errors, such as a denied search, are thrown.
        if (errno == ENOENT || errno == ENOTDIR)
            return std::nullopt;
        fail(FailureKind::LocalCouldNotRead, QStringLiteral("Could not read"), path);
    }
    Status result;
    result.isDir = S_ISDIR(info.st_mode);
    result.isSymlink = S_ISLNK(info.st_mode);
    result.isRegular = S_ISREG(info.st_mode);
    result.size = info.st_size;
    result.mode = info.st_mode;
    result.accessed = info.st_atim.tv_sec;
    result.modified = info.st_mtim.tv_sec;
    result.changed = info.st_ctim.tv_sec;
    result.device = info.st_dev;
    result.inode = info.st_ino;
    return result;
}

QStringList names(const QString &path)
{
    DIR *dir = ::opendir(encodeFileName(path).constData());
    if (!dir)
        fail(FailureKind::LocalCouldNotList, QStringLiteral("Could not list"), path);
    QStringList result;
    // readdir returns null both at the end and on failure; only errno tells them apart, so it has
    // to start at zero.
    errno = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        // Without this test removeTree() would descend into the directory itself and its parent.
        if (name != "." && name != "..")
            result.append(decodeFileName(name));
    }
    // Kept aside because closedir may overwrite errno.
    const int error = errno;
    ::closedir(dir);
    if (error != 0) {
        errno = error;
        fail(FailureKind::LocalCouldNotList, QStringLiteral("Could not list"), path);
    }
    return result;
}

void rename(const QString &from, const QString &to)
{
    // POSIX rename replaces an existing target file without asking, so a caller that wants to keep
    // it must check first.
    if (::rename(encodeFileName(from).constData(), encodeFileName(to).constData()) != 0)
        fail(FailureKind::LocalCouldNotRename, QStringLiteral("Could not rename"), from);
}

void removeFile(const QString &path)
{
    if (::unlink(encodeFileName(path).constData()) != 0)
        fail(FailureKind::LocalCouldNotDelete, QStringLiteral("Could not delete"), path);
}

QCoro::Task<> removeTreeInBackground(QString path)
{
    // The path is captured by value, and the function object stays in the coroutine frame while
    // the worker runs.
    const std::function<void()> work = [path] { removeTree(path); };
    co_await runOnWorkerThread(work);
}

void removeTree(const QString &path)
{
    // Links are not followed, so a link to a directory is unlinked and its target stays untouched.
    // A path already gone is no error here, unlike in removeFile().
    const auto info = status(path, false);
    if (!info)
        return;
    if (!info->isDir) {
        removeFile(path);
        return;
    }
    // Children go first because rmdir accepts only an empty directory. A failure stops the walk
    // with an exception, and what was deleted before it stays deleted.
    for (const QString &name : names(path))
        removeTree(path + QLatin1Char('/') + name);
    if (::rmdir(encodeFileName(path).constData()) != 0)
        fail(FailureKind::LocalCouldNotDelete, QStringLiteral("Could not delete"), path);
}

void makeDirectory(const QString &path)
{
    // The process umask is applied to 0755. An existing path is an error here, unlike in
    // makePath().
    if (::mkdir(encodeFileName(path).constData(), 0755) != 0)
        fail(FailureKind::LocalCouldNotCreate, QStringLiteral("Could not create"), path);
}

void makePath(const QString &path)
{
    const auto info = status(path, true);
    if (info && info->isDir)
        return;
    // For "/a/b/c" this recurses to "/a/b" and "/a", then creates from the top down. The recursion
    // ends at a slash at index 0 or at none.
    const int slash = int(path.lastIndexOf(QLatin1Char('/')));
    if (slash > 0)
        makePath(path.left(slash));
    // EEXIST is accepted since the directory may have appeared meanwhile: for "a/b/" the recursion
    // has just made "a/b".
    if (::mkdir(encodeFileName(path).constData(), 0755) != 0 && errno != EEXIST)
        fail(FailureKind::LocalCouldNotCreate, QStringLiteral("Could not create"), path);
}

void setModified(const QString &path, qint64 seconds)
{
    // UTIME_OMIT leaves the access time as it is; the modification time is set to the whole
    // second.
    const timespec times[2] = {{0, UTIME_OMIT}, {time_t(seconds), 0}};
    if (::utimensat(AT_FDCWD, encodeFileName(path).constData(), times, 0) != 0)
        fail(FailureKind::LocalCouldNotSetTime, QStringLiteral("Could not set the time of"), path);
}

namespace {

// Reads the open file in blocks until `maxLength` bytes or its end; closes it either way.
void readBlocks(const QString &path, qint64 maxLength, const std::function<void(const char *, qint64)> &take)
{
    const int fd = ::open(encodeFileName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fail(FailureKind::LocalCouldNotOpen, QStringLiteral("Could not open"), path);
    QByteArray block(1 << 16, Qt::Uninitialized);
    qint64 left = maxLength;
    while (left > 0) {
        // Never asks for more than is left: with a limit of 100000 and full reads, 65536 bytes are
        // followed by 34464.
        const ssize_t got = ::read(fd, block.data(), size_t(std::min<qint64>(block.size(), left)));
        // A signal interrupted the read before any data came, so it is simply tried again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            errno = error;
            fail(FailureKind::LocalCouldNotRead, QStringLiteral("Could not read"), path);
        }
        if (got == 0)
            break;
        take(block.constData(), got);
        left -= got;
    }
    ::close(fd);
}

} // namespace

// A shorter file gives all its bytes. A limit of zero gives an empty array, but the file is still
// opened, so a missing one throws.
QByteArray readHead(const QString &path, qint64 maxLength)
{
    QByteArray bytes;
    readBlocks(path, maxLength, [&bytes](const char *data, qint64 length) { bytes.append(data, length); });
    return bytes;
}

QString sha256(const QString &path)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Feeding blocks to the hash keeps memory use at one 64 KiB block whatever the file size; the
    // limit is high enough that the file's end stops the loop.
    readBlocks(path, std::numeric_limits<qint64>::max(), [&hash](const char *data, qint64 length) { hash.addData(QByteArrayView(data, length)); });
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace local_files

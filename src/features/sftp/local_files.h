#pragma once

#include "core/errors.h"

#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>
#include <sys/types.h>

// A failure of the local file system: what was done, the path and the system's reason
// (the detail after the kind's sentence, which names the path).
class LocalFileError : public AppError {
public:
    LocalFileError(FailureKind kind, const QString &message, const QString &path, const QString &reason)
        : AppError(kind, reason.isEmpty() ? message : message + QStringLiteral(" (") + reason + QLatin1Char(')'), {path}, reason)
    {
    }
};

// The local side of the SFTP browser through POSIX calls, so names that are not UTF-8
// work (see utils/file_names.h) and links can be told from what they point to.
namespace local_files {

struct Status {
    bool isDir = false;
    bool isSymlink = false;
    bool isRegular = false;
    qint64 size = 0;
    quint32 mode = 0;
    qint64 accessed = 0;
    qint64 modified = 0;
    qint64 changed = 0;
    dev_t device = 0;
    ino_t inode = 0;
};

// None when nothing is there (a broken link followed is nothing).
std::optional<Status> status(const QString &path, bool followLinks);
// The names of a folder's direct entries, without "." and "..".
QStringList names(const QString &path);
// rename(2): replaces `to` in one step.
void rename(const QString &from, const QString &to);
void removeFile(const QString &path);
// A folder with everything inside it; links inside are removed, never followed.
void removeTree(const QString &path);
// The same on the thread pool: a large tree takes a while.
QCoro::Task<> removeTreeInBackground(QString path);
void makeDirectory(const QString &path);
// With every missing parent; an existing folder is fine.
void makePath(const QString &path);
void setModified(const QString &path, qint64 seconds);
// The first at most `maxLength` bytes of a file.
QByteArray readHead(const QString &path, qint64 maxLength);
// SHA-256 of a file as 64 lower-case hex digits, read as a stream.
QString sha256(const QString &path);

} // namespace local_files

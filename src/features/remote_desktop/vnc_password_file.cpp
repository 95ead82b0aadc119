/*
 * Hands a VNC password to another program through a short-lived file rather than its command line.
 * The object owns a folder of its own, fills it on construction and deletes it on destruction. The
 * free function clears up after runs that ended without destructors, using the process id in each
 * folder's name.
 */
#include "features/remote_desktop/vnc_password_file.h"

#include "core/errors.h"
#include "core/failure_kind.h"
#include "features/remote_desktop/vnc_crypto.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

VncPasswordFile::VncPasswordFile(const QString &password)
{
    // The app's pid in the name: a leftover is a folder whose app is gone.
    QByteArray pattern = QFile::encodeName(QDir::tempPath() + QLatin1Char('/') + vnc_password_file::kPrefix
                                           + QString::number(::getpid()) + QStringLiteral("-XXXXXX"));
    // Fills in the X's within the array itself, so the array holds the real path only after this
    // call.
    if (!::mkdtemp(pattern.data())) {
        // Read at once, before another call can change errno.
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        throw StateError(FailureKind::LocalCouldNotCreate,
                         QStringLiteral("Could not create the VNC password file: ") + reason,
                         {QFile::decodeName(pattern)}, reason);
    }
    _folder = QFile::decodeName(pattern);
    QByteArray secret = vnc_crypto::obfuscatedPassword(password);
    // O_EXCL refuses a file that already exists, and O_CLOEXEC keeps the descriptor out of
    // programs started meanwhile.
    const int fd = ::open(QFile::encodeName(path()).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // A short write counts as failure too.
    const bool written = fd >= 0 && ::write(fd, secret.constData(), size_t(secret.size())) == secret.size();
    if (fd >= 0)
        ::close(fd);
    vnc_crypto::wipe(secret);
    if (!written) {
        // A constructor that throws gets no destructor call, so the folder has to go here.
        QDir(_folder).removeRecursively();
        throw StateError(FailureKind::LocalCouldNotWrite,
                         QStringLiteral("Could not write the VNC password file."), {path()});
    }
}

// The source is left with an empty folder, which its destructor skips, so just one object deletes
// the folder.
VncPasswordFile::VncPasswordFile(VncPasswordFile &&other) noexcept : _folder(std::exchange(other._folder, QString())) {}

VncPasswordFile::~VncPasswordFile()
{
    if (!_folder.isEmpty())
        QDir(_folder).removeRecursively();
}

void vnc_password_file::removeLeftovers()
{
    const QDir temp(QDir::tempPath());
    const uint me = ::getuid();
    for (const QFileInfo &entry : temp.entryInfoList({kPrefix + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (entry.ownerId() != me || entry.isSymLink())
            continue;
        // "tarvex-vnc-4711-a1B2c3" gives 4711. A name without a number gives 0 and is treated as a
        // leftover.
        const pid_t pid = entry.fileName().mid(kPrefix.size()).section(QLatin1Char('-'), 0, 0).toInt();
        // Another running app's viewer may still read its file.
        if (pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM))
            continue;
        QDir(entry.absoluteFilePath()).removeRecursively();
    }
}

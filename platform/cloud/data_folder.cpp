/*
 * Restricts a directory and its files to their owner with POSIX modes, throwing at the first step
 * that fails. prepare covers the files directly in the folder, not those in subfolders.
 */
#include "data_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <stdexcept>
#include <sys/stat.h>

namespace dataFolder {

void prepare(const QString &path)
{
    const QString absolute = QDir(path).absolutePath();
    if (!QDir().mkpath(QFileInfo(absolute).path()))
        throw std::runtime_error(("cannot create the parent folder of " + absolute).toStdString());
    const QByteArray native = QFile::encodeName(absolute);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error(("cannot create " + absolute).toStdString());
    // Needed even after mkdir: an existing folder (EEXIST) keeps its old mode until this call.
    if (::chmod(native.constData(), 0700) != 0)
        throw std::runtime_error(("cannot restrict " + absolute + " to its owner").toStdString());
    for (const QFileInfo &file : QDir(absolute).entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        // chmod follows links, so without the test a link would change the mode of a target
        // elsewhere.
        if (!file.isSymLink() && ::chmod(QFile::encodeName(file.absoluteFilePath()).constData(), 0600) != 0)
            throw std::runtime_error(("cannot restrict " + file.absoluteFilePath() + " to its owner").toStdString());
    }
}

void createPrivateFile(const QString &path)
{
    QFile file(path);
    if (file.exists())
        return;
    // NewOnly makes the open fail if the file appeared since the check, so existing content is not
    // truncated.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw std::runtime_error(("cannot create " + path + ": " + file.errorString()).toStdString());
}

} // namespace dataFolder

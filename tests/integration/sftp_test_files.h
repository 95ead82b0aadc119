/*
 * Makes random content, writes and reads local files and hashes bytes, so that tests can compare
 * both ends of a transfer.
 */
#pragma once

#include "ssh/file_names.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QString>
#include <fcntl.h>
#include <unistd.h>

// Local files for the SFTP tests, through POSIX calls: names may hold bytes that are not UTF-8.
inline QByteArray randomBytes(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // Fills whole 32-bit words, then the loop adds the rest: for 10 bytes, two words and bytes 8
    // and 9.
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    for (qint64 i = size / 4 * 4; i < size; ++i)
        bytes[i] = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

inline bool writeLocal(const QString &path, const QByteArray &bytes)
{
    const int fd = ::open(encodeFileName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    // One call must take all the bytes; a short write counts as failure.
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    ::close(fd);
    return written;
}

inline QByteArray readLocal(const QString &path)
{
    QByteArray bytes;
    const int fd = ::open(encodeFileName(path).constData(), O_RDONLY);
    // A file that can't be opened reads as empty, so callers can't tell it from an empty one.
    if (fd < 0)
        return bytes;
    char buffer[65536];
    for (ssize_t read = 0; (read = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, read);
    ::close(fd);
    return bytes;
}

inline QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

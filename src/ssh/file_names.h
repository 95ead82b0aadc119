#pragma once

#include <QByteArray>
#include <QString>

// File names are bytes on POSIX systems and in SFTP; they need not be UTF-8. A name is
// decoded as UTF-8, and every byte that is not part of valid UTF-8 becomes the lone
// surrogate U+DC80 + byte, so encoding gives back exactly the bytes that were listed.
QString decodeFileName(const QByteArray &bytes);
QByteArray encodeFileName(const QString &name);

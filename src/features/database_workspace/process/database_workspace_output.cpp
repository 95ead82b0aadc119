/*
 * Writes text lines to standard output with the system call itself, without a buffer between.
 */
#include "features/database_workspace/process/database_workspace_output.h"

#include <cerrno>
#include <unistd.h>

void writeDatabaseWorkspaceLine(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(STDOUT_FILENO, bytes.constData() + written, size_t(bytes.size() - written));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return;
        // write() may take only part of the bytes; the next round continues there.
        written += count;
    }
}

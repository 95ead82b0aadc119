/*
 * Orders and filters listed entries. The sort is stable, so entries that compare as equal, such as
 * two files of the same size, keep the order they came in.
 */
#include "features/sftp/sftp_file_entry.h"

#include <algorithm>

int compareSftpEntries(const SftpFileEntry &a, const SftpFileEntry &b, SftpSortColumn column, bool ascending)
{
    if (a.isParent() != b.isParent())
        return a.isParent() ? -1 : 1;
    if (a.isDir != b.isDir)
        return a.isDir ? -1 : 1;
    int result = 0;
    switch (column) {
    case SftpSortColumn::Name:
        // Names that differ only in case compare as equal here.
        result = a.name.toLower().compare(b.name.toLower());
        break;
    case SftpSortColumn::Size:
        // Compared and not subtracted, because a 64-bit difference may not fit the int result.
        result = a.size < b.size ? -1 : (a.size > b.size ? 1 : 0);
        break;
    case SftpSortColumn::Modified:
        result = a.modified < b.modified ? -1 : (a.modified > b.modified ? 1 : 0);
        break;
    }
    return ascending ? result : -result;
}

void sortSftpEntries(QList<SftpFileEntry> &entries, SftpSortColumn column, bool ascending)
{
    std::stable_sort(entries.begin(), entries.end(), [&](const SftpFileEntry &a, const SftpFileEntry &b) {
        return compareSftpEntries(a, b, column, ascending) < 0;
    });
}

QList<SftpFileEntry> filterSftpEntries(const QList<SftpFileEntry> &entries, const QString &text)
{
    // Blank text gives back the list unchanged.
    const QString needle = text.trimmed().toLower();
    if (needle.isEmpty())
        return entries;
    QList<SftpFileEntry> shown;
    for (const SftpFileEntry &entry : entries) {
        if (entry.isParent() || entry.name.toLower().contains(needle))
            shown.append(entry);
    }
    return shown;
}

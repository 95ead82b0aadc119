#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// One listed entry of a pane of the SFTP browser; ".." is the parent row.
struct SftpFileEntry {
    QString name;
    bool isDir = false;
    qint64 size = 0;
    QDateTime modified;
    std::optional<quint32> uid;
    std::optional<quint32> gid;
    bool isSymlink = false;
    // Mode bits as listed (remote entries whose server sent them).
    std::optional<quint32> permissions = {};

    bool isParent() const { return name == QLatin1String(".."); }
};

enum class SftpSortColumn { Name, Size, Modified };

// ".." first, folders before files, then the column (only that comparison reverses
// when descending). Negative: a comes first.
int compareSftpEntries(const SftpFileEntry &a, const SftpFileEntry &b, SftpSortColumn column, bool ascending);
void sortSftpEntries(QList<SftpFileEntry> &entries, SftpSortColumn column, bool ascending);
// ".." and the entries whose lower-cased name holds the trimmed, lower-cased text.
QList<SftpFileEntry> filterSftpEntries(const QList<SftpFileEntry> &entries, const QString &text);

#pragma once

#include "features/sftp/sftp_file_entry.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// Names passed over inside folder transfers and size walks: comma-separated patterns;
// a pattern without "*" matches its exact name (case counts), one with "*" matches the
// whole name without regard to case, "*" standing for any run of characters.
class SftpSkipPatterns {
public:
    explicit SftpSkipPatterns(const QString &patterns);
    bool skips(const QString &name) const;

private:
    QStringList _patterns;
};

// The n-th free-name candidate for a taken path: "name (n).ext", the extension being
// what follows the last "." of the last path component (".bashrc" gives " (1).bashrc").
QString numberedPathCandidate(const QString &path, int n);

// Renames of a batch, or the reason the batch is refused before anything runs.
struct SftpBatchRenamePlan {
    QList<std::pair<QString, QString>> renames;
    QString refusal;
};
// `{n}` (the counter, at least two digits), `{name}` and `{ext}` of each selected entry,
// in display order. Refused when two entries would get one name, a new name would take
// the name of an entry of the folder, or a new name is not a plain name.
SftpBatchRenamePlan planBatchRename(const QList<SftpFileEntry> &targets, const QString &pattern, const QStringList &folderNames);

// The permission answer: three octal digits set the nine permission bits, four also the
// set-user-id, set-group-id and sticky bits; the type bits stay. None when refused.
std::optional<quint32> applyModeAnswer(const QString &answer, quint32 currentMode);

enum class SftpCompareState { Same, Newer, Older, SizeMismatch, TypeMismatch, OnlyHere, Missing };
SftpCompareState compareSftpEntry(const SftpFileEntry *entry, const SftpFileEntry *other);
// "local:<name>" and "remote:<name>" for every name of either list ("..", left out).
QHash<QString, SftpCompareState> compareSftpFolders(const QList<SftpFileEntry> &local, const QList<SftpFileEntry> &remote);

struct SftpSyncPlan {
    QList<SftpFileEntry> toCopy;
    QList<SftpFileEntry> toDelete;
};
// What a sync from source to target copies (missing, other kind, other size, or more
// than 2 s newer than the target) and, for a mirror, deletes (target names the source
// lacks).
SftpSyncPlan planSftpSync(const QList<SftpFileEntry> &source, const QList<SftpFileEntry> &target, bool mirror);

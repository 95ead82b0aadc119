/*
 * Makes the decisions behind SFTP skipping, free-name search, batch rename, permission edits,
 * folder comparison and sync as plain functions of their arguments: nothing here touches a file
 * system or a connection. The planners return lists of work for a caller to carry out. Comparison
 * and sync both index folder listings through byName and leave out the parent entry, but each
 * applies its own time tolerance of about two seconds, so a change to one does not reach the
 * other.
 */
#include "features/sftp/sftp_rules.h"

#include "features/sftp/sftp_paths.h"
#include "l10n/localization_scope.h"

#include <QRegularExpression>
#include <QSet>

// Blank parts are dropped, so "*.tmp, ,.git" keeps "*.tmp" and ".git", and an empty setting skips
// nothing.
SftpSkipPatterns::SftpSkipPatterns(const QString &patterns)
{
    for (const QString &part : patterns.split(QLatin1Char(','))) {
        const QString pattern = part.trimmed();
        if (!pattern.isEmpty())
            _patterns.append(pattern);
    }
}

bool SftpSkipPatterns::skips(const QString &name) const
{
    for (const QString &pattern : _patterns) {
        // Tried before the mask, so a pattern with "*" also matches a name spelled exactly like
        // it.
        if (pattern == name)
            return true;
        if (!pattern.contains(QLatin1Char('*')))
            continue;
        QStringList parts;
        // The pieces between the stars are escaped so that dots and brackets in a pattern stay
        // literal: "*.tmp" becomes ".*\.tmp".
        for (const QString &piece : pattern.split(QLatin1Char('*')))
            parts.append(QRegularExpression::escape(piece));
        // Anchoring makes the mask cover the whole name, and the dot option lets "*" span a line
        // break inside a name.
        const QRegularExpression mask(QRegularExpression::anchoredPattern(parts.join(QStringLiteral(".*"))),
            QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
        if (mask.match(name).hasMatch())
            return true;
    }
    return false;
}

QString numberedPathCandidate(const QString &path, int n)
{
    // A name that starts with its only dot (".bashrc") gets the counter before that dot.
    const int dot = int(path.lastIndexOf(QLatin1Char('.')));
    const int slash = int(path.lastIndexOf(QLatin1Char('/')));
    // A dot before the last slash belongs to a folder: "/a.b/file" with n = 1 gives "/a.b/file
    // (1)". With neither character both indexes are -1 and nothing is split.
    const bool split = dot > slash;
    const QString stem = split ? path.left(dot) : path;
    const QString extension = split ? path.mid(dot) : QString();
    return QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(extension);
}

SftpBatchRenamePlan planBatchRename(const QList<SftpFileEntry> &targets, const QString &pattern, const QStringList &folderNames)
{
    SftpBatchRenamePlan plan;
    // Builds a fresh plan, so a refusal carries none of the renames gathered so far.
    const auto refuse = [](QString reason) {
        SftpBatchRenamePlan refused;
        refused.refusal = std::move(reason);
        return refused;
    };
    // Holds the names as they are before the batch and is not updated, so moving "a" to "b" is
    // refused even if "b" is itself due to be renamed.
    QSet<QString> taken(folderNames.begin(), folderNames.end());
    QSet<QString> chosen;
    int counter = 1;
    for (const SftpFileEntry &entry : targets) {
        if (entry.isParent())
            continue;
        const int dot = int(entry.name.lastIndexOf(QLatin1Char('.')));
        // A leading dot starts no extension and folders have none: ".bashrc" is all base, while
        // "a.tar.gz" splits into "a.tar" and ".gz".
        const bool hasExtension = !entry.isDir && dot >= 1;
        const QString base = hasExtension ? entry.name.left(dot) : entry.name;
        const QString extension = hasExtension ? entry.name.mid(dot) : QString();
        QString name = pattern;
        // The counter advances for entries whose name ends up unchanged too. It is filled in
        // before {name}, so a literal "{n}" in a file's own name is kept.
        name.replace(QStringLiteral("{n}"), QStringLiteral("%1").arg(counter++, 2, 10, QLatin1Char('0')));
        name.replace(QStringLiteral("{name}"), base);
        name.replace(QStringLiteral("{ext}"), extension);
        if (!sftp_paths::isSafeEntryName(name))
            return refuse(l10n().sftpRenameInvalidName(name));
        if (chosen.contains(name))
            return refuse(l10n().sftpRenameDuplicate(name));
        chosen.insert(name);
        // Renaming onto an entry that stays (or is renamed later) would overwrite it.
        if (name != entry.name && taken.contains(name))
            return refuse(l10n().sftpAlreadyExists(name));
        if (name != entry.name)
            plan.renames.append({entry.name, name});
    }
    return plan;
}

std::optional<quint32> applyModeAnswer(const QString &answer, quint32 currentMode)
{
    static const QRegularExpression octal(QStringLiteral("^[0-7]{3,4}$"));
    const QString text = answer.trimmed();
    if (!octal.match(text).hasMatch())
        return std::nullopt;
    const quint32 value = text.toUInt(nullptr, 8);
    // With three digits the special bits stay: "755" on 0104644 gives 0104755, while "0755" clears
    // them and gives 0100755.
    const quint32 mask = text.size() == 4 ? 07777u : 0777u;
    return (value & mask) | (currentMode & ~mask);
}

SftpCompareState compareSftpEntry(const SftpFileEntry *entry, const SftpFileEntry *other)
{
    // The state describes entry as seen against other, so swapping the arguments turns Newer into
    // Older and OnlyHere into Missing.
    if (!entry)
        return SftpCompareState::Missing;
    if (!other)
        return SftpCompareState::OnlyHere;
    if (entry->isDir != other->isDir)
        return SftpCompareState::TypeMismatch;
    if (!entry->isDir && entry->size != other->size)
        return SftpCompareState::SizeMismatch;
    // The division drops the fraction, so 2.9 s apart still counts as 2 and is Same, while 3 s is
    // not.
    const qint64 seconds = (entry->modified.toMSecsSinceEpoch() - other->modified.toMSecsSinceEpoch()) / 1000;
    if (seconds > 2 || seconds < -2)
        return seconds < 0 ? SftpCompareState::Older : SftpCompareState::Newer;
    return SftpCompareState::Same;
}

namespace {

// The map points into the given list, which must outlive it and stay unchanged. For a repeated
// name the last entry wins.
QHash<QString, const SftpFileEntry *> byName(const QList<SftpFileEntry> &entries)
{
    QHash<QString, const SftpFileEntry *> map;
    for (const SftpFileEntry &entry : entries) {
        if (!entry.isParent())
            map.insert(entry.name, &entry);
    }
    return map;
}

} // namespace

QHash<QString, SftpCompareState> compareSftpFolders(const QList<SftpFileEntry> &local, const QList<SftpFileEntry> &remote)
{
    const auto localByName = byName(local);
    const auto remoteByName = byName(remote);
    QStringList names;
    for (const SftpFileEntry &entry : local) {
        if (!entry.isParent())
            names.append(entry.name);
    }
    for (const SftpFileEntry &entry : remote) {
        if (!entry.isParent() && !localByName.contains(entry.name))
            names.append(entry.name);
    }
    QHash<QString, SftpCompareState> results;
    for (const QString &name : names) {
        // An absent name yields a null pointer, which compareSftpEntry reads as Missing or
        // OnlyHere.
        const SftpFileEntry *here = localByName.value(name);
        const SftpFileEntry *there = remoteByName.value(name);
        results.insert(QStringLiteral("local:") + name, compareSftpEntry(here, there));
        results.insert(QStringLiteral("remote:") + name, compareSftpEntry(there, here));
    }
    return results;
}

SftpSyncPlan planSftpSync(const QList<SftpFileEntry> &source, const QList<SftpFileEntry> &target, bool mirror)
{
    SftpSyncPlan plan;
    const auto targetByName = byName(target);
    const auto sourceByName = byName(source);
    for (const SftpFileEntry &entry : source) {
        if (entry.isParent())
            continue;
        // A target newer than the source counts as current and is left alone. With the source at
        // 12:00:06, a target from 12:00:04 is kept and one from 12:00:03 is copied over.
        const SftpFileEntry *existing = targetByName.value(entry.name);
        const bool current = existing && existing->isDir == entry.isDir && (entry.isDir || existing->size == entry.size)
            && existing->modified.addSecs(2) >= entry.modified;
        if (!current)
            plan.toCopy.append(entry);
    }
    if (mirror) {
        for (const SftpFileEntry &entry : target) {
            // Only the name decides here: a target of another kind than its source goes to toCopy,
            // not to toDelete.
            if (!entry.isParent() && !sourceByName.contains(entry.name))
                plan.toDelete.append(entry);
        }
    }
    return plan;
}

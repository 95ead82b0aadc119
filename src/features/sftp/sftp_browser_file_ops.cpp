// The file operations of the SFTP browser: new folders, renames, deletes of one entry, of a
// selection and of remote trees, permissions, owner and group, properties, a new remote
// text file and the batch rename.
#include "features/sftp/sftp_browser.h"
#include "l10n/failure_text.h"

#include "core/errors.h"
#include "l10n/localization_scope.h"
#include "features/sftp/local_files.h"
#include "features/sftp/sftp_connection.h"
#include "features/sftp/sftp_file_transfers.h"
#include "features/sftp/sftp_format.h"
#include "features/sftp/sftp_paths.h"
#include "features/sftp/sftp_remote_text.h"
#include "features/sftp/sftp_rules.h"
#include "features/sftp/sftp_tree_walks.h"
#include "ssh/sftp_channel.h"
#include "ssh/ssh_error.h"
#include "ui/confirm_dialog.h"
#include "features/sftp/sftp_form_dialogs.h"
#include "features/sftp/sftp_pane.h"
#include "features/sftp/sftp_view_dialogs.h"
#include "core/failure_kind.h"

namespace {

// Both arguments are evaluated before the call, so callers pass value_or(0) to have something to
// format. That 0 never reaches the user, because known is then false.
QString unknownOr(bool known, const QString &text)
{
    return known ? text : l10n().sftpPropertyUnknown();
}

QString propertyLine(const QString &label, const QString &value)
{
    return label + QStringLiteral(": ") + value;
}

// Takes whole seconds since the Unix epoch, the form in which local_files::status gives its times.
QString timeText(qint64 seconds)
{
    return formatSftpTimestamp(QDateTime::fromSecsSinceEpoch(seconds));
}

} // namespace

// Deletes one entry after a question. The entry comes by value, since the coroutine outlives the
// caller's copy while the dialog and the delete are awaited. Local entries go through a background
// tree removal, remote folders through deleteRemoteTree, and other remote entries through a single
// remove request. Success and failure part at the end: only a success lists the folder again.
QCoro::Task<> SftpBrowser::deleteEntry(bool local, SftpFileEntry entry)
{
    const TaskScope::Guard guard = _scope.guard();
    if (entry.isParent() || (!local && !remoteChangesAllowed(entry.name)))
        co_return;
    // The path is the one of the folder shown when the user asked.
    const QString path = local ? sftp_paths::localResolve(_localPath, entry.name) : remoteResolve(entry.name);
    // Only the question uses the visible form; the path above is built from the raw name, which is
    // what the file system knows.
    const QString shown = sftpVisibleName(entry.name);
    const QString question = local ? l10n().deleteLocalFileConfirm(shown)
        : entry.isDir ? l10n().sftpDeleteRemoteFolderQuestion(shown)
                      : l10n().sftpDeleteRemoteQuestion(shown);
    const bool confirmed = co_await guard(askConfirm(this, question));
    if (!confirmed)
        co_return;
    try {
        if (local) {
            co_await guard(local_files::removeTreeInBackground(path));
        } else {
            // Asked for only after the dialog has closed, because the connection can go while the
            // question is open. Without a channel the delete ends silently.
            const QPointer<SftpChannel> channel = session();
            if (!channel)
                co_return;
            // The SFTP remove request takes files only, so a folder has to be emptied from the
            // inside first.
            if (entry.isDir)
                co_await guard(deleteRemoteTree(path));
            else
                co_await guard(channel->remove(path));
            logAction(QStringLiteral("Deleted"), path + QStringLiteral(" on ") + _host.label);
        }
    } catch (const std::exception &error) {
        // A cancelled wait also ends up here. It must be sorted out before any member is used, or
        // a cancelled task would report and toast as if the delete had failed.
        if (guard.cancelled())
            co_return;
        QVariantMap context{{QStringLiteral("is_dir"), entry.isDir}};
        if (!local)
            context.insert(QStringLiteral("host_id"), _host.id);
        report(error, local ? QStringLiteral("sftp.localDelete") : QStringLiteral("sftp.remoteDelete"), context);
        toastError(l10n().deleteFailed(failureText(error)));
        co_return;
    }
    // Lists the folder shown now, which need not be the one the entry was in if the user moved on
    // during the delete.
    navigate(local, local ? _localPath : _remotePath);
}

// Changes the mode of a remote entry in three steps: ask, read the mode the server has now, send
// the merged one. The dialog shows the listed mode without its type bits: 0100644 masked with
// 07777 gives 644, padded to 0644. If the listing carried no mode, the dialog gets an empty text
// instead.
QCoro::Task<> SftpBrowser::changeMode(SftpFileEntry entry)
{
    const TaskScope::Guard guard = _scope.guard();
    if (entry.isParent() || !session() || !remoteChangesAllowed(entry.name))
        co_return;
    // Resolved before the dialog opens, so a change of folder in the meantime cannot point the
    // request at another file of the same name.
    const QString path = remoteResolve(entry.name);
    // The mode as listed, so the user sees what changes.
    const QString current = entry.permissions ? l10n().sftpCurrentMode(QString::number(*entry.permissions & 07777, 8).rightJustified(4, QLatin1Char('0')))
                                              : QString();
    // An invalid mode is refused in the dialog, before any request; the base mode only
    // fills the bits the answer keeps.
    const auto invalid = [](const QString &text) -> std::optional<QString> {
        // The validator returns an error text for a bad mode and nullopt for a good one, so the
        // result of applyModeAnswer is turned round here.
        return applyModeAnswer(text, 0) ? std::nullopt : std::optional(l10n().invalidMode());
    };
    const std::optional<QString> answer
        = co_await guard(askSftpInput(this, QStringLiteral("Change Permissions"), QStringLiteral("e.g. 644"), QString(), current, invalid));
    if (!answer)
        co_return;
    try {
        const QPointer<SftpChannel> channel = session();
        if (!channel)
            co_return;
        // The base is read afresh, since the listed mode may be old by the time the user answers.
        // This current is the server's entry and hides the dialog text of the same name outside
        // the try block.
        const SftpEntry current = co_await guard(channel->stat(path));
        // When the server gives no mode, the base holds just the file type, 040000 for a folder or
        // 0100000 for a regular file, with no permission bits set.
        const quint32 base = current.hasPermissions ? current.permissions : entry.isDir ? 040000u : 0100000u;
        SftpSetAttributes attributes;
        // Dereferenced without a test because the dialog has already refused text that
        // applyModeAnswer cannot read. If that validator is ever dropped, this line needs its own
        // check.
        attributes.permissions = *applyModeAnswer(*answer, base);
        co_await guard(connected()->setAttributes(path, attributes));
    } catch (const std::exception &error) {
        if (guard.cancelled())
            co_return;
        report(error, QStringLiteral("sftp.remoteChmod"), {{QStringLiteral("host_id"), _host.id}, {QStringLiteral("is_dir"), entry.isDir}});
        toastError(l10n().failed(failureText(error)));
        co_return;
    }
    navigate(false, _remotePath);
}

// Changes owner, group or both on a remote entry. For example, with 1000 typed as owner, the group
// left empty and the server reporting 0 and 100, the request carries 1000 and 100.
QCoro::Task<> SftpBrowser::changeOwner(SftpFileEntry entry)
{
    const TaskScope::Guard guard = _scope.guard();
    if (entry.isParent() || !session() || !remoteChangesAllowed(entry.name))
        co_return;
    const QString path = remoteResolve(entry.name);
    const std::optional<SftpOwnerGroup> answer = co_await guard(askSftpOwnerGroup(this, entry.uid, entry.gid));
    // A cancelled dialog and one with both fields empty end the same way, before any request.
    if (!answer || (!answer->uid && !answer->gid))
        co_return;
    try {
        // SFTP v3 sends owner and group as a pair: a field left empty keeps the id the
        // server has now.
        SftpSetAttributes attributes;
        attributes.uid = answer->uid;
        attributes.gid = answer->gid;
        if (!attributes.uid || !attributes.gid) {
            // This extra request is made only when a field is missing; with both ids typed,
            // nothing has to be read first.
            const SftpEntry current = co_await guard(connected()->lstat(path));
            // A typed id wins and the server's fills the gap. If the server reports none either,
            // the attribute stays unset.
            attributes.uid = attributes.uid ? attributes.uid : current.uid;
            attributes.gid = attributes.gid ? attributes.gid : current.gid;
        }
        co_await guard(connected()->setAttributes(path, attributes));
    } catch (const std::exception &error) {
        if (guard.cancelled())
            co_return;
        report(error, QStringLiteral("sftp.remoteChownChgrp"), {{QStringLiteral("host_id"), _host.id}});
        toastError(l10n().failed(failureText(error)));
        co_return;
    }
    navigate(false, _remotePath);
}

// Collects the lines first and opens the dialog only once all of them are there, so an error while
// reading shows a toast and no half-filled dialog.
QCoro::Task<> SftpBrowser::showProperties(bool local, SftpFileEntry entry)
{
    const TaskScope::Guard guard = _scope.guard();
    if (entry.isParent() || (!local && !session()))
        co_return;
    const QString path = local ? sftp_paths::localResolve(_localPath, entry.name) : remoteResolve(entry.name);
    QStringList lines{propertyLine(l10n().sftpPropertyPath(), path)};
    try {
        if (local) {
            const auto info = local_files::status(path, true);
            // Thrown rather than toasted here, so a missing local file takes the same report and
            // toast path as the other errors below.
            if (!info)
                throw LocalFileError(FailureKind::LocalNotFound, QStringLiteral("Cannot read %1").arg(path), path, {});
            // For a folder this walks the tree and can take long, hence the await. The walk is
            // given the transfer skip patterns, as the remote one below is.
            const qint64 size = co_await guard(localTreeSize(path, entry.isDir, _settings.transferSkipPatterns));
            // Taken after the last await of this branch, so the reference is not held across a
            // suspension.
            const AppLocalizations &t = l10n();
            lines << propertyLine(t.type(), entry.isDir ? t.sftpEntryFolder() : t.sftpEntryFile())
                  << propertyLine(t.columnSize(), formatSftpSize(size)) << propertyLine(t.columnModified(), timeText(info->modified))
                  << propertyLine(t.sftpPropertyAccessed(), timeText(info->accessed))
                  << propertyLine(t.sftpPropertyChanged(), timeText(info->changed));
        } else {
            const SftpEntry info = co_await guard(connected()->lstat(path));
            // The listed size stands in when the server's answer has none. For a folder either
            // value is replaced by the result of the tree walk.
            qint64 size = info.hasSize ? info.size : entry.size;
            if (entry.isDir)
                size = co_await guard(sftpRemoteSize(session(), path, true, _settings.transferSkipPatterns));
            const AppLocalizations &t = l10n();
            // The listed kind comes first: an entry listed as a folder is called a folder even if
            // lstat says it is a link.
            const QString type = entry.isDir ? t.sftpEntryFolder() : info.isSymlink ? t.sftpEntrySymlink() : t.sftpEntryFile();
            // The mode is printed whole, with its file type bits, so a regular file reads 100644
            // here while changeMode shows 0644. The modified time comes from the listing, the
            // other values from lstat or the size walk.
            lines << propertyLine(t.type(), type) << propertyLine(t.columnSize(), formatSftpSize(size))
                  << propertyLine(t.sftpPropertyMode(), unknownOr(info.hasPermissions, QString::number(info.permissions, 8)))
                  << propertyLine(t.ownerUid(), unknownOr(info.uid.has_value(), QString::number(info.uid.value_or(0))))
                  << propertyLine(t.groupGid(), unknownOr(info.gid.has_value(), QString::number(info.gid.value_or(0))))
                  << propertyLine(t.columnModified(), formatSftpTimestamp(entry.modified));
        }
    } catch (const std::exception &error) {
        if (guard.cancelled())
            co_return;
        report(error, local ? QStringLiteral("sftp.localProperties") : QStringLiteral("sftp.remoteProperties"),
            local ? QVariantMap{} : QVariantMap{{QStringLiteral("host_id"), _host.id}, {QStringLiteral("is_dir"), entry.isDir}});
        toastError(l10n().failed(failureText(error)));
        co_return;
    }
    showContent(l10n().sftpPropertiesTitle(entry.name), lines.join(QLatin1Char('\n')));
}

// Asks for a name and a text, checks the name, then writes the file into the folder that was shown
// at the start. The checks run from cheap to costly: the name alone, then a stat, then a question
// if something is there.
QCoro::Task<> SftpBrowser::createTextFile()
{
    const TaskScope::Guard guard = _scope.guard();
    // No name is known yet, so the permission check gets an empty one.
    if (!session() || !remoteChangesAllowed(QString()))
        co_return;
    // Copied because the user can move to another folder while the dialog is open; the file still
    // goes where it was asked for.
    const QString folder = _remotePath;
    const std::optional<SftpNewTextFile> file = co_await guard(askSftpNewTextFile(this));
    if (!file)
        co_return;
    // The name was typed freely. One that is not a plain entry name could resolve to a place
    // outside the folder, so it is refused before a path is made from it.
    if (!sftp_paths::isSafeEntryName(file->name)) {
        toastError(l10n().sftpInvalidName(file->name));
        co_return;
    }
    const QString path = sftp_paths::remoteResolve(folder, file->name, sftp_paths::isWindowsHost(_host.remoteOs));
    try {
        // An existing file is replaced only when the user says so.
        const std::optional<SftpEntry> existing = co_await guard(sftpTryStat(session(), path));
        // A folder cannot be replaced by a file, so this is refused without offering to replace.
        if (existing && existing->isDirectory) {
            toastError(l10n().sftpRemoteFolderExists(file->name));
            co_return;
        }
        if (existing) {
            const bool replace = co_await guard(askConfirm(this, l10n().remoteFileExistsQuestion(file->name), l10n().replace()));
            if (!replace)
                co_return;
        }
        // The session is asked for again, since the replace question may have been open for a
        // while. The text is stored as UTF-8.
        co_await guard(sftpSaveFile(session(), path, file->content.toUtf8(), false));
    } catch (const std::exception &error) {
        if (guard.cancelled())
            co_return;
        report(error, QStringLiteral("sftp.remoteUpload"), {{QStringLiteral("host_id"), _host.id}});
        toastError(l10n().uploadFailed(failureText(error)));
        co_return;
    }
    // Reached only after the save has succeeded, so refusals and failures leave neither a log line
    // nor an audit entry.
    logAction(QStringLiteral("Uploaded"), path + QStringLiteral(" on ") + _host.label);
    const QJsonObject uploaded{{QStringLiteral("path"), path}};
    // Outside the try block: an exception from the audit would leave the coroutine and not be
    // toasted as a failed upload.
    co_await guard(audit(QStringLiteral("sftp_uploaded"), QStringLiteral("SFTP file uploaded"), uploaded));
    navigate(false, _remotePath);
}

// Renames the selected entries by one typed pattern. The whole plan is made and checked before the
// first rename, but the renames themselves are separate operations: if the third of five fails,
// the first two stay renamed and the last two are still tried.
QCoro::Task<> SftpBrowser::batchRename(bool local)
{
    const TaskScope::Guard guard = _scope.guard();
    SftpPane *pane = local ? _local : _remote;
    const QList<SftpFileEntry> targets = pane->selectedEntries();
    // The permission check is made once for the whole batch, with the first name standing for the
    // rest.
    if (targets.isEmpty() || (!local && !remoteChangesAllowed(targets.first().name)))
        co_return;
    // The folder and its names are those shown when the user asked.
    const QString folder = local ? _localPath : _remotePath;
    QStringList names;
    // Takes the names of all entries in the pane, not just the selected ones, because a new name
    // can also clash with an entry that is not being renamed.
    for (const SftpFileEntry &entry : pane->entries())
        names.append(entry.name);
    const std::optional<QString> answer = co_await guard(askSftpInput(this, l10n().sftpBatchRenameTitle(), l10n().sftpBatchRenameHint()));
    if (!answer || answer->trimmed().isEmpty())
        co_return;
    // Two items onto one name, or onto a name that is there, is refused before any rename.
    const SftpBatchRenamePlan plan = planBatchRename(targets, answer->trimmed(), names);
    if (!plan.refusal.isEmpty()) {
        toastError(plan.refusal);
        co_return;
    }
    const bool windows = sftp_paths::isWindowsHost(_host.remoteOs);
    for (const auto &[from, to] : plan.renames) {
        try {
            if (local) {
                // rename(2) replaces: a name that appeared since the listing stays.
                const QString target = sftp_paths::localResolve(folder, to);
                // Checked right before each rename rather than once for the batch, since the plan
                // knows only the names listed when the dialog opened.
                if (local_files::status(target, false))
                    throw LocalFileError(FailureKind::SftpAlreadyExists, QStringLiteral("\"%1\" already exists.").arg(to), to, {});
                local_files::rename(sftp_paths::localResolve(folder, from), target);
            } else {
                co_await guard(connected()->rename(sftp_paths::remoteResolve(folder, from, windows), sftp_paths::remoteResolve(folder, to, windows)));
            }
        } catch (const std::exception &error) {
            if (guard.cancelled())
                co_return;
            // The loop goes on after the toast, so each failed item names itself.
            toastError(l10n().couldNotRenameFile(from, failureText(error)));
        }
    }
    // The selection refers to the old names, which the new listing may no longer have.
    pane->clearSelection();
    navigate(local, local ? _localPath : _remotePath);
}

// Shared by deleteEntry and deleteSelected. It shows progress in the header, throws on failure so
// that the caller reports it, and takes the row out of the pane on success.
QCoro::Task<> SftpBrowser::deleteRemoteTree(QString path)
{
    const TaskScope::Guard guard = _scope.guard();
    const QPointer<SftpChannel> channel = _connection ? _connection->channel() : nullptr;
    if (!channel)
        throw SshError::notConnected();
    // The header tells how far it got; a folder of the pane leaves it once it is gone.
    const QString name = sftp_paths::basename(path);
    // The callback holds a guarded pointer and a copy of the name instead of this, so a late call
    // finds a null label rather than a destroyed one.
    const QPointer<QLabel> progress = _deleting;
    const std::function<void(qint64)> removed = [progress, name](qint64 count) {
        if (!progress)
            return;
        progress->setText(l10n().sftpDeleteProgress(name, int(count)));
        progress->setVisible(true);
    };
    // Shows the header at once, before the first entry has gone.
    removed(0);
    std::exception_ptr failure;
    try {
        // Awaited without the guard, so cancellation is looked for by hand below.
        co_await sftpDeleteRemoteTree(channel, path, removed);
    } catch (...) {
        // Kept instead of passed on directly, because the progress label has to be hidden after a
        // failure as well as after a success.
        failure = std::current_exception();
    }
    // Must come before any member is touched. A failure that arrives after cancellation is dropped
    // here.
    if (guard.cancelled())
        co_return;
    _deleting->setVisible(false);
    if (failure)
        std::rethrow_exception(failure);
    // The row goes only if the pane still shows the parent folder. For /srv/logs the name is logs:
    // with /srv shown the joined path matches, with /home shown it gives /home/logs and the pane
    // is left alone.
    if (sftp_paths::joinRemote(_remotePath, name) == path)
        _remote->removeEntry(name);
}

// Deletes the selection one entry after the other. An error ends only its own entry, with a report
// and a toast, and the loop moves on to the next.
QCoro::Task<> SftpBrowser::deleteSelected(bool local)
{
    const TaskScope::Guard guard = _scope.guard();
    SftpPane *pane = local ? _local : _remote;
    // The entries and their folder are taken before the question: what is deleted is
    // what was selected in the folder shown then.
    const QList<SftpFileEntry> targets = pane->selectedEntries();
    const QString folder = local ? _localPath : _remotePath;
    if (targets.isEmpty())
        co_return;
    // One check covers the whole selection, made with the first name.
    if (!local && !remoteChangesAllowed(targets.first().name))
        co_return;
    const bool confirmed = co_await guard(askConfirm(this, l10n().deleteSelectedItemsConfirm(int(targets.size())), l10n().delete_()));
    if (!confirmed)
        co_return;
    QStringList gone;
    for (const SftpFileEntry &entry : targets) {
        try {
            if (local) {
                co_await guard(local_files::removeTreeInBackground(sftp_paths::joinLocal(folder, entry.name)));
            } else {
                const QString path = sftp_paths::remoteResolve(folder, entry.name, sftp_paths::isWindowsHost(_host.remoteOs));
                // Each folder runs its own deleteRemoteTree, so the progress text starts again at
                // zero for each one.
                if (entry.isDir)
                    co_await guard(deleteRemoteTree(path));
                else if (_connection && _connection->channel())
                    co_await guard(_connection->channel()->remove(path));
            }
            gone.append(entry.name);
        } catch (const std::exception &error) {
            if (guard.cancelled())
                co_return;
            report(error, QStringLiteral("sftp.deleteSelected"), {{QStringLiteral("source"), local ? QStringLiteral("local") : QStringLiteral("remote")},
                                                                    {QStringLiteral("is_dir"), entry.isDir}});
            toastError(l10n().deleteFailed(failureText(error)));
        }
    }
    // What went leaves the pane in one change, before the folder is listed again.
    if ((local ? _localPath : _remotePath) == folder)
        pane->removeEntries(gone);
    // Done even when some deletes failed, so entries that remain are no longer selected.
    pane->clearSelection();
    navigate(local, local ? _localPath : _remotePath);
}

// Renames one entry to a typed name. Both sides look for the target first and refuse a name that
// is taken, so a rename here does not silently replace another entry.
QCoro::Task<> SftpBrowser::renameEntry(bool local, SftpFileEntry entry)
{
    const TaskScope::Guard guard = _scope.guard();
    if (!local && !remoteChangesAllowed(entry.name))
        co_return;
    const QString folder = local ? _localPath : _remotePath;
    const QString title = local ? QStringLiteral("Rename Local Item") : QStringLiteral("Rename Remote Item");
    const std::optional<QString> typed = co_await guard(askSftpInput(this, title, l10n().sftpNewName(), entry.name));
    // A cancelled dialog becomes an empty answer, so the test below covers cancel, blank input and
    // an unchanged name together. Blanks around the name are cut, unlike in makeFolder.
    const QString answer = typed.value_or(QString()).trimmed();
    if (answer.isEmpty() || answer == entry.name)
        co_return;
    try {
        if (local) {
            const QString target = sftp_paths::joinLocal(folder, answer);
            // Never over an existing name without asking.
            if (local_files::status(target, false)) {
                toastError(l10n().sftpAlreadyExists(answer));
                co_return;
            }
            local_files::rename(sftp_paths::joinLocal(folder, entry.name), target);
        } else {
            const QPointer<SftpChannel> channel = _connection ? _connection->channel() : nullptr;
            if (!channel)
                co_return;
            const bool windows = sftp_paths::isWindowsHost(_host.remoteOs);
            const QString target = sftp_paths::remoteResolve(folder, answer, windows);
            // A value means something already has that name; only an empty result lets the rename
            // go on.
            const std::optional<SftpEntry> taken = co_await guard(sftpTryStat(channel, target));
            if (taken) {
                toastError(l10n().sftpAlreadyExists(answer));
                co_return;
            }
            co_await guard(_connection->channel()->rename(sftp_paths::remoteResolve(folder, entry.name, windows), target));
        }
    } catch (const std::exception &error) {
        if (guard.cancelled())
            co_return;
        report(error, local ? QStringLiteral("sftp.localRename") : QStringLiteral("sftp.remoteRename"), {{QStringLiteral("is_dir"), entry.isDir}});
        toastError(l10n().failed(failureText(error)));
        co_return;
    }
    navigate(local, local ? _localPath : _remotePath);
}

// Creates a folder in the place shown when the dialog was opened, then lists the folder shown now.
// No look-up for an existing name is made first; an error from the create call is what reaches the
// user.
QCoro::Task<> SftpBrowser::makeFolder(bool local)
{
    const TaskScope::Guard guard = _scope.guard();
    if (!local && !remoteChangesAllowed(QString()))
        co_return;
    const QString folder = local ? _localPath : _remotePath;
    // Used as typed: a name may begin or end with blanks.
    const QString title = local ? QStringLiteral("New Local Folder") : QStringLiteral("New Remote Folder");
    const std::optional<QString> typed = co_await guard(askSftpInput(this, title, l10n().sftpFolderName()));
    // Cancel and an empty input both end as an empty name. Do not trim it: a name of blanks alone
    // is accepted.
    const QString name = typed.value_or(QString());
    if (name.isEmpty())
        co_return;
    try {
        if (local) {
            local_files::makeDirectory(sftp_paths::joinLocal(folder, name));
        } else if (session()) {
            co_await guard(connected()->makeDirectory(sftp_paths::remoteResolve(folder, name, sftp_paths::isWindowsHost(_host.remoteOs))));
        }
    } catch (const std::exception &error) {
        if (guard.cancelled())
            co_return;
        report(error, local ? QStringLiteral("sftp.localMkdir") : QStringLiteral("sftp.remoteMkdir"));
        toastError(l10n().failed(failureText(error)));
        co_return;
    }
    navigate(local, local ? _localPath : _remotePath);
}

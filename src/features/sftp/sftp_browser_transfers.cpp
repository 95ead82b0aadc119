// The transfers of the SFTP browser: where an entry goes and what a clash does, single
// transfers and those of a selection, picked files, and the sync and mirror of two folders.
#include "features/sftp/sftp_browser.h"

#include "core/errors.h"
#include "l10n/failure_text.h"
#include "l10n/localization_scope.h"
#include "features/sftp/local_files.h"
#include "features/sftp/sftp_connection.h"
#include "features/sftp/sftp_format.h"
#include "features/sftp/sftp_pane.h"
#include "features/sftp/sftp_paths.h"
#include "features/sftp/sftp_rules.h"
#include "features/sftp/sftp_transfer_queue.h"
#include "ssh/sftp_channel.h"
#include "ssh/ssh_error.h"
#include "ui/app_toast.h"
#include "ui/dialog_outcome.h"
#include "ui/text_button.h"

#include <QDialog>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

// Puts the clash question through the injected askConflict. None means the question was closed
// without an answer, and callers then leave the entry out.
QCoro::Task<std::optional<SftpConflictPolicy>> SftpBrowser::conflictChoice(QString message, QString replaceLabel)
{
    const TaskScope::Guard guard = _scope.guard();
    const std::optional<SftpConflictChoice> choice = co_await guard(_deps.askConflict(message, replaceLabel, _applyToAll));
    if (!choice)
        co_return std::nullopt;
    // Only a ticked box is remembered. From then on clashPolicy answers from _policy and no longer
    // gets as far as asking.
    if (choice->applyToAll) {
        _applyToAll = true;
        _policy = choice->policy;
    }
    co_return choice->policy;
}

// Returns the path itself when it is free, else the first free numbered candidate, counting from
// 1. Each probe is a separate stat awaited on the server, so many taken names mean many round
// trips.
QCoro::Task<QString> SftpBrowser::uniqueRemotePath(QString path)
{
    const QPointer<SftpChannel> channel = _connection ? _connection->channel() : nullptr;
    const std::optional<SftpEntry> taken = co_await sftpTryStat(channel, path);
    if (!taken)
        co_return path;
    for (int n = 1;; ++n) {
        const QString candidate = numberedPathCandidate(path, n);
        // Fetched again on every turn, because the connection may have closed or replaced its
        // channel while the previous stat was awaited.
        const QPointer<SftpChannel> current = _connection ? _connection->channel() : nullptr;
        const std::optional<SftpEntry> other = co_await sftpTryStat(current, candidate);
        if (!other)
            co_return candidate;
    }
}

// The local twin of uniqueRemotePath, with the same numbering. It checks the disk directly and so
// never suspends.
QString SftpBrowser::uniqueLocalPath(const QString &path) const
{
    if (!local_files::status(path, true))
        return path;
    for (int n = 1;; ++n) {
        const QString candidate = numberedPathCandidate(path, n);
        if (!local_files::status(candidate, true))
            return candidate;
    }
}

// Decides what to do with a name that is already taken. None tells the caller not to transfer at
// all, either because the kinds differ or because the question was closed.
QCoro::Task<std::optional<SftpConflictPolicy>> SftpBrowser::clashPolicy(SftpFileEntry entry, bool existingIsDir, QString side)
{
    // A remembered choice applies before the kinds are compared.
    if (_applyToAll && _policy != SftpConflictPolicy::Ask)
        co_return _policy;
    const QString folderText = QStringLiteral("A %1 folder named \"%2\" already exists.").arg(side, sftpVisibleName(entry.name));
    const QString fileText = QStringLiteral("A %1 file named \"%2\" already exists.").arg(side, sftpVisibleName(entry.name));
    // A file cannot replace a folder or merge with it, so no question is asked. The toast names
    // the kind that is already there: a file meeting a folder gets the folder text.
    if (entry.isDir != existingIsDir) {
        toastError(existingIsDir ? folderText : fileText);
        co_return std::nullopt;
    }
    // Past the check above both sides are of the same kind, so the entry's own kind is enough to
    // choose the label and the message.
    const QString replaceLabel = entry.isDir ? QStringLiteral("Merge") : QStringLiteral("Replace");
    const QString message = entry.isDir ? folderText : fileText;
    const std::optional<SftpConflictPolicy> policy = co_await conflictChoice(message, replaceLabel);
    co_return policy;
}

// Turns the wanted path into the one to write to, or none when the entry must be left out. It may
// rename the existing item on the server before it returns, so it belongs directly before queueing
// and not in a mere check.
QCoro::Task<std::optional<QString>> SftpBrowser::remoteDestination(SftpFileEntry entry, QString path)
{
    const TaskScope::Guard guard = _scope.guard();
    const QPointer<SftpChannel> channel = _connection ? _connection->channel() : nullptr;
    const std::optional<SftpEntry> existing = co_await guard(sftpTryStat(channel, path));
    if (!existing)
        co_return path;
    const std::optional<SftpConflictPolicy> policy = co_await guard(clashPolicy(entry, existing->isDirectory, QStringLiteral("remote")));
    if (!policy)
        co_return std::nullopt;
    switch (*policy) {
    // Nothing is removed here: the same path goes back, and replacing or merging is left to the
    // transfer.
    case SftpConflictPolicy::Overwrite:
        co_return path;
    case SftpConflictPolicy::Rename: {
        const QString renamed = co_await guard(uniqueRemotePath(path));
        co_return renamed;
    }
    // The existing item makes room and the new one gets the wanted name. With "/srv/a.txt" taken,
    // the old file moves to "/srv/a.txt.old", or to a numbered form of that when it is taken too,
    // and "/srv/a.txt" is returned.
    case SftpConflictPolicy::RenameExisting: {
        const QString aside = co_await guard(uniqueRemotePath(path + QStringLiteral(".old")));
        // The search for a free name suspended, so the channel is looked up again. Without one the
        // existing item cannot be moved aside, and returning the path anyway would let the upload
        // land on top of it.
        SftpChannel *now = _connection ? _connection->channel() : nullptr;
        if (!now)
            co_return std::nullopt;
        // An exception from the rename passes through to the caller, so no upload is queued for a
        // path that is still occupied.
        co_await guard(now->rename(path, aside));
        co_return path;
    }
    // Skip ends here, and so does Ask, which is no answer.
    default:
        co_return std::nullopt;
    }
}

// Follows the same rules as remoteDestination, but against the local disk, so the clash question
// is the only place where it suspends.
QCoro::Task<std::optional<QString>> SftpBrowser::localDestination(SftpFileEntry entry, QString path)
{
    const TaskScope::Guard guard = _scope.guard();
    const auto existing = local_files::status(path, true);
    if (!existing)
        co_return path;
    const std::optional<SftpConflictPolicy> policy = co_await guard(clashPolicy(entry, existing->isDir, QStringLiteral("local")));
    if (!policy)
        co_return std::nullopt;
    switch (*policy) {
    case SftpConflictPolicy::Overwrite:
        co_return path;
    case SftpConflictPolicy::Rename:
        co_return uniqueLocalPath(path);
    case SftpConflictPolicy::RenameExisting:
        local_files::rename(path, uniqueLocalPath(path + QStringLiteral(".old")));
        co_return path;
    default:
        co_return std::nullopt;
    }
}

// The folders are copied into the call, so a later change of pane does not reach this upload. The
// bool result is dropped because a single transfer has nothing to do after a refusal.
QCoro::Task<> SftpBrowser::transferToRemote(SftpFileEntry entry)
{
    co_await queueUpload(entry, _localPath, _remotePath);
}

QCoro::Task<> SftpBrowser::transferToLocal(SftpFileEntry entry)
{
    co_await queueDownload(entry, _remotePath, _localPath);
}

// Goes from the cheap refusals to the costly steps: connection, upload right, paths, clash, queue.
// True means that a job was queued, not that the data has arrived; syncDirectories counts the
// false answers.
QCoro::Task<bool> SftpBrowser::queueUpload(SftpFileEntry entry, QString localFolder, QString remoteFolder)
{
    const TaskScope::Guard guard = _scope.guard();
    if (entry.isParent() || !_connection || !_connection->channel())
        co_return false;
    // Only a team host can withhold the upload right. The refusal is audited and comes before the
    // server is asked anything about the target path.
    if (_host.isTeamHost && !_host.allowFileUpload) {
        auditRefusal(QStringLiteral("file_upload"), l10n().fileUploadNotAllowedSharedHost(), entry.name);
        co_return false;
    }
    // Both folders are fixed now: the job keeps them whatever the panes show later.
    const QString source = sftp_paths::localResolve(localFolder, entry.name);
    const QString candidate = sftp_paths::remoteResolve(remoteFolder, entry.name, sftp_paths::isWindowsHost(_host.remoteOs));
    const std::optional<QString> destination = co_await guard(remoteDestination(entry, candidate));
    if (!destination)
        co_return false;
    // The log is opened only once a job is certain, so a refused or skipped entry does not bring
    // it up.
    _showLog = true;
    _queue->enqueue(SftpTransferDirection::ToRemote, entry.name, entry.isDir, source, *destination);
    co_return true;
}

// The name comes from the server and ends up in a local path, so it is tested twice: first as a
// bare name, then as the joined path, which must stay within the chosen folder.
QCoro::Task<bool> SftpBrowser::queueDownload(SftpFileEntry entry, QString remoteFolder, QString localFolder)
{
    const TaskScope::Guard guard = _scope.guard();
    if (entry.isParent() || !_connection || !_connection->channel())
        co_return false;
    if (!downloadsAllowed(entry.name) || !sftp_paths::isSafeEntryName(entry.name))
        co_return false;
    QString candidate = localFolder + QLatin1Char('/') + entry.name;
    // A folder of "/" joined with "a.txt" gives "//a.txt", which becomes "/a.txt" here, before the
    // containment test and the clash check look at it.
    candidate.replace(QStringLiteral("//"), QStringLiteral("/"));
    if (!sftp_paths::staysInside(localFolder, candidate)) {
        toastError(l10n().sftpOutsideFolder(candidate, localFolder));
        co_return false;
    }
    const QString source = sftp_paths::remoteResolve(remoteFolder, entry.name, sftp_paths::isWindowsHost(_host.remoteOs));
    const std::optional<QString> destination = co_await guard(localDestination(entry, candidate));
    if (!destination)
        co_return false;
    _showLog = true;
    _queue->enqueue(SftpTransferDirection::ToLocal, entry.name, entry.isDir, source, *destination);
    co_return true;
}

// Plans from the two listings, has the plan confirmed, queues the copies and, for a mirror,
// deletes the extras. The order matters: nothing is changed before the confirmation, and the
// deletes wait until it is known how many copies were accepted. The deletes run here directly,
// while the copies are only queued.
QCoro::Task<> SftpBrowser::syncDirectories(bool toRemote, bool mirror)
{
    const TaskScope::Guard guard = _scope.guard();
    // Folders and listings are taken now: copies and deletes never resolve against a
    // folder the user opens while the preview is up or the copies are queued.
    const QString localFolder = _localPath;
    const QString remoteFolder = _remotePath;
    const QList<SftpFileEntry> localEntries = _local->entries();
    const QList<SftpFileEntry> remoteEntries = _remote->entries();
    compareNow();
    // The source listing comes first and the target second, so an upload passes the local entries
    // first and a download the remote ones.
    const SftpSyncPlan plan = planSftpSync(toRemote ? localEntries : remoteEntries, toRemote ? remoteEntries : localEntries, mirror);
    const bool confirmed = co_await guard(confirmSync(toRemote, plan, mirror));
    if (!confirmed)
        co_return;
    // A mirror upload changes the server: on a host without the upload right it does
    // nothing at all, deletes included.
    if (toRemote && !remoteChangesAllowed(QString()))
        co_return;
    // Counts every entry that was not queued, whatever the cause: no right, a rejected name or a
    // clash the user skipped.
    int refused = 0;
    for (const SftpFileEntry &entry : plan.toCopy) {
        bool queued = false;
        if (toRemote)
            queued = co_await guard(queueUpload(entry, localFolder, remoteFolder));
        else
            queued = co_await guard(queueDownload(entry, remoteFolder, localFolder));
        refused += queued ? 0 : 1;
    }
    if (!mirror || plan.toDelete.isEmpty())
        co_return;
    // If no copy was accepted, deleting the extras would only empty the target. With 3 copies, 3
    // refusals stop here and 2 do not. A plan without copies passes too, since a mirror may
    // consist of deletes alone.
    if (refused > 0 && refused == plan.toCopy.size()) {
        toastError(l10n().mirrorDeleteSkipped());
        co_return;
    }
    int deleted = 0;
    int failed = 0;
    const bool windows = sftp_paths::isWindowsHost(_host.remoteOs);
    // Each delete has its own try, so one failing item is counted and reported while the rest
    // still go. Only cancellation ends the loop early.
    for (const SftpFileEntry &entry : plan.toDelete) {
        try {
            if (toRemote) {
                const QString path = sftp_paths::remoteResolve(remoteFolder, entry.name, windows);
                if (entry.isDir) {
                    co_await guard(deleteRemoteTree(path));
                } else {
                    // Looked up for each file, as the channel can change between two awaited
                    // deletes. A missing one is thrown as an error, so that it counts as a failure
                    // of this item.
                    const QPointer<SftpChannel> channel = _connection ? _connection->channel() : nullptr;
                    if (!channel)
                        throw SshError::notConnected();
                    co_await guard(channel->remove(path));
                }
            } else {
                co_await guard(local_files::removeTreeInBackground(sftp_paths::joinLocal(localFolder, entry.name)));
            }
            ++deleted;
        } catch (const std::exception &error) {
            if (guard.cancelled())
                co_return;
            ++failed;
            report(error, QStringLiteral("sftp.mirrorDelete"),
                {{QStringLiteral("host_id"), _host.id}, {QStringLiteral("direction"), toRemote ? QStringLiteral("toRemote") : QStringLiteral("toLocal")},
                    {QStringLiteral("is_dir"), entry.isDir}});
        }
    }
    // Reloads the pane that was the target, with the folder it shows now, so a user who has moved
    // on is not pulled back to the synced folder.
    navigate(!toRemote, toRemote ? _remotePath : _localPath);
    if (failed > 0)
        toastError(l10n().mirrorDeletePartly(QString::number(failed), QString::number(deleted)));
    else if (deleted > 0)
        AppToast::success(this, _deps.toastSettings ? _deps.toastSettings() : SettingsMap{}, l10n().mirrorDeleteComplete(deleted));
}

// An injected confirmSync replaces the built-in preview completely; the dialog below is built only
// when none is set.
QCoro::Task<bool> SftpBrowser::confirmSync(bool toRemote, SftpSyncPlan plan, bool mirror)
{
    if (_deps.confirmSync) {
        const bool answer = co_await _deps.confirmSync(toRemote, plan, mirror);
        co_return answer;
    }
    const int copies = int(plan.toCopy.size());
    QStringList lines{toRemote ? l10n().uploadItems(copies) : l10n().downloadItems(copies)};
    // At most 80 names are listed for each part, but the headings carry the full number: with 200
    // copies the heading gets 200 and 80 names follow.
    for (const SftpFileEntry &entry : plan.toCopy.mid(0, 80))
        lines.append(l10n().copyFileAction(entry.name));
    if (!plan.toDelete.isEmpty()) {
        lines.append(QString());
        lines.append(l10n().deleteExtraTargetItems(int(plan.toDelete.size())));
        for (const SftpFileEntry &entry : plan.toDelete.mid(0, 80))
            lines.append(l10n().deleteFileAction(entry.name));
    }
    QPointer<QDialog> dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("sftpSyncPreview"));
    // The dialog deletes itself when it closes, so the decision is taken from the awaited result
    // and not from the dialog afterwards.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    dialog->setWindowTitle(mirror ? l10n().mirrorPreview() : l10n().syncPreview());
    auto *layout = new QVBoxLayout(dialog);
    auto *title = new QLabel(dialog->windowTitle());
    title->setStyleSheet(QStringLiteral("font-weight: 600;"));
    layout->addWidget(title);
    auto *list = new QPlainTextEdit(lines.join(QLatin1Char('\n')));
    list->setReadOnly(true);
    list->setFixedSize(520, 360);
    layout->addWidget(list);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = makeOutlinedButton(l10n().cancel());
    auto *apply = new QPushButton(l10n().apply());
    apply->setObjectName(QStringLiteral("apply"));
    buttons->addWidget(cancel);
    buttons->addWidget(apply);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(apply, &QPushButton::clicked, dialog, &QDialog::accept);
    const int result = co_await dialogOutcome(dialog);
    // Only Apply accepts. Cancel and closing the window both count as a no, which leaves both
    // folders untouched.
    co_return result == QDialog::Accepted;
}

// Queues the selected entries one after another, since each may have to wait for its own clash
// question.
QCoro::Task<> SftpBrowser::transferSelected(bool fromLocal)
{
    const TaskScope::Guard guard = _scope.guard();
    SftpPane *pane = fromLocal ? _local : _remote;
    // Every item goes between the folders shown now, even when the user opens another
    // while a clash question is up.
    const QString localFolder = _localPath;
    const QString remoteFolder = _remotePath;
    for (const SftpFileEntry &entry : pane->selectedEntries()) {
        if (fromLocal)
            co_await guard(queueUpload(entry, localFolder, remoteFolder));
        else
            co_await guard(queueDownload(entry, remoteFolder, localFolder));
    }
    // Reached after the last entry, so refused and skipped ones are deselected too; an exception
    // on the way leaves the selection as it was.
    pane->clearSelection();
}

// Turns each picked path into an entry and a folder, so that picked files pass through the same
// rights, clash and queue steps as files dragged from or chosen in a pane.
QCoro::Task<> SftpBrowser::uploadPicked(bool folder)
{
    const TaskScope::Guard guard = _scope.guard();
    if (!session() || !remoteChangesAllowed(QString()))
        co_return;
    const QString remoteFolder = _remotePath;
    // Unlike the preview dialog this one does not delete itself on closing, because the picked
    // files are read from it afterwards. It is released by hand below.
    QPointer<QFileDialog> dialog = new QFileDialog(this);
    dialog->setObjectName(QStringLiteral("sftpPickDialog"));
    dialog->setFileMode(folder ? QFileDialog::Directory : QFileDialog::ExistingFiles);
    if (folder)
        dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setDirectory(_localPath);
    const int result = co_await dialogOutcome(dialog);
    const QStringList picked = dialog && result == QDialog::Accepted ? dialog->selectedFiles() : QStringList();
    if (dialog)
        dialog->deleteLater();
    for (const QString &path : picked) {
        // The awaits around this loop are not wrapped in the guard, so cancellation is tested here
        // before the browser's members are used for the next file.
        if (guard.cancelled())
            co_return;
        const auto info = local_files::status(path, true);
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        // A path that has vanished or has no folder part is passed over, and the other picked
        // files still go.
        if (!info || slash < 0)
            continue;
        SftpFileEntry entry;
        entry.name = path.mid(slash + 1);
        entry.isDir = info->isDir;
        entry.size = info->isDir ? 0 : info->size;
        entry.modified = QDateTime::fromSecsSinceEpoch(info->modified);
        // For "/home/a/b.txt" the last slash is at 7, which gives the name "b.txt" and the folder
        // "/home/a". For "/b.txt" it is at 0, where left(0) would be empty, so the root is given
        // by name.
        const QString folder = slash == 0 ? QStringLiteral("/") : path.left(slash);
        co_await queueUpload(entry, folder, remoteFolder);
    }
}

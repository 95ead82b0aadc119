// The read-only tools of the SFTP browser: SHA-256 digests and their comparison, folder
// sizes and the remote search.
#include "features/sftp/sftp_browser.h"
#include "l10n/failure_text.h"

#include "core/errors.h"
#include "core/worker_thread.h"
#include "l10n/localization_scope.h"
#include "features/sftp/local_files.h"
#include "features/sftp/sftp_paths.h"
#include "features/sftp/sftp_tree_walks.h"
#include "ssh/sftp_channel.h"
#include "features/sftp/sftp_folder_size_dialog.h"
#include "features/sftp/sftp_form_dialogs.h"
#include "features/sftp/sftp_view_dialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QPointer>

namespace {

// A large local file is read off the UI thread.
QCoro::Task<QString> localDigest(QString path)
{
    // The worker's job and this coroutine both hold the string, so the job still has a valid place
    // to write if the awaiting coroutine is destroyed before the hash is done.
    auto digest = std::make_shared<QString>();
    const std::function<void()> work = [digest, path] { *digest = local_files::sha256(path); };
    co_await runOnWorkerThread(work);
    co_return QString(*digest);
}

} // namespace

// Hashes one file of either pane and gives the digest to both the clipboard and a text view. The
// entry is taken by value because the coroutine goes on after its caller has returned.
QCoro::Task<> SftpBrowser::checksum(bool local, SftpFileEntry entry)
{
    const TaskScope::Guard guard = _scope.guard();
    if (entry.isDir || entry.isParent() || (!local && !session()))
        co_return;
    // Resolved before the first suspension, so opening another folder while a long hash runs does
    // not change which file is read.
    const QString path = local ? sftp_paths::localResolve(_localPath, entry.name) : remoteResolve(entry.name);
    QString digest;
    try {
        if (local)
            digest = co_await guard(localDigest(path));
        else
            digest = co_await guard(connected()->sha256(path));
    } catch (const std::exception &error) {
        // A cancelled scope is not a failure of the file, so it ends here without a report or a
        // toast.
        if (guard.cancelled())
            co_return;
        report(error, local ? QStringLiteral("sftp.localChecksum") : QStringLiteral("sftp.remoteChecksum"),
            local ? QVariantMap{} : QVariantMap{{QStringLiteral("host_id"), _host.id}});
        toastError(l10n().failed(failureText(error)));
        co_return;
    }
    QApplication::clipboard()->setText(digest);
    toastSuccess(l10n().sha256Copied());
    showContent(entry.name + QStringLiteral(" SHA-256"), digest);
}

// Pairs the entry with the file of the same name in the open local folder. Both digests are needed
// for a verdict, so a failure of either one ends the comparison without showing a result.
QCoro::Task<> SftpBrowser::compareChecksum(SftpFileEntry entry)
{
    const TaskScope::Guard guard = _scope.guard();
    if (entry.isDir || entry.isParent() || !session())
        co_return;
    const QString localPath = sftp_paths::joinLocal(_localPath, entry.name);
    const QString remotePath = remoteResolve(entry.name);
    // A local folder of that name counts as no match, just like a missing file.
    const auto info = local_files::status(localPath, true);
    if (!info || info->isDir) {
        toastError(l10n().sftpNoMatchingLocalFile(entry.name));
        co_return;
    }
    QString localSum;
    QString remoteSum;
    try {
        localSum = co_await guard(localDigest(localPath));
        remoteSum = co_await guard(connected()->sha256(remotePath));
    } catch (const std::exception &error) {
        if (guard.cancelled())
            co_return;
        report(error, QStringLiteral("sftp.compareChecksum"), {{QStringLiteral("host_id"), _host.id}});
        toastError(l10n().failed(failureText(error)));
        co_return;
    }
    // The strings are compared as they are, so both sides must spell a digest the same way, letter
    // case included.
    const bool same = localSum == remoteSum;
    toastSuccess(same ? l10n().checksumsMatch() : l10n().checksumsDiffer());
    showContent(entry.name + QStringLiteral(" Checksum Compare"),
        QStringLiteral("Local:  %1\nRemote: %2\n\n%3").arg(localSum, remoteSum, same ? QStringLiteral("MATCH") : QStringLiteral("DIFFERENT")));
}

// The dialog and the walk share one count object: the walk adds to it while the dialog is already
// open, and finish() is called only after a walk that ended without an exception.
QCoro::Task<> SftpBrowser::folderSize(bool local, SftpFileEntry entry)
{
    const TaskScope::Guard guard = _scope.guard();
    if (!entry.isDir || entry.isParent() || (!local && !session()))
        co_return;
    const QString path = local ? sftp_paths::localResolve(_localPath, entry.name) : remoteResolve(entry.name);
    const SftpSkipPatterns skip(_settings.transferSkipPatterns);
    auto count = std::make_shared<SftpSizeCount>();
    // The dialog can be deleted while the walk is suspended. The QPointer then turns null, which
    // is what the check before finish() relies on.
    QPointer<SftpFolderSizeDialog> dialog = new SftpFolderSizeDialog(entry.name, count, this);
    // A dialog gone with its browser stops the walk too.
    connect(dialog, &QObject::destroyed, [count] { count->stop = true; });
    dialog->open();
    try {
        if (local) {
            // Everything the worker needs is captured by value or shared, so it touches neither
            // the browser nor this frame from the other thread.
            const std::function<void()> work = [count, path, skip] { walkLocalSize(path, skip, *count); };
            co_await guard(runOnWorkerThread(work));
        } else {
            co_await guard(sftpWalkRemoteSize(session(), path, skip, count));
        }
    } catch (const std::exception &error) {
        // The counts so far stay in the dialog, which keeps its running look.
        if (!guard.cancelled())
            toastError(l10n().failed(failureText(error)));
        co_return;
    }
    if (dialog)
        dialog->finish();
}

QCoro::Task<> SftpBrowser::searchRemote()
{
    const TaskScope::Guard guard = _scope.guard();
    if (!session())
        co_return;
    // Taken before the question, so the search covers the folder shown when it was started, even
    // if another is open by the time the user answers.
    const QString folder = _remotePath;
    const std::optional<QString> answer = co_await guard(askSftpInput(this, l10n().remoteSearch(), l10n().nameContains()));
    if (!answer || answer->trimmed().isEmpty())
        co_return;
    QStringList results;
    try {
        // The name part is trimmed and lowered, so " ReadMe " is searched as "readme"; the title
        // of the result view keeps the answer as it was typed.
        results = co_await guard(sftpSearchRemote(session(), folder, answer->trimmed().toLower()));
    } catch (const std::exception &error) {
        if (guard.cancelled())
            co_return;
        report(error, QStringLiteral("sftp.remoteSearch"), {{QStringLiteral("host_id"), _host.id}});
        toastError(l10n().failed(failureText(error)));
        co_return;
    }
    showContent(l10n().remoteSearchFor(*answer), results.isEmpty() ? l10n().noMatches() : results.join(QLatin1Char('\n')));
}

// Looking into files without transferring them: the preview, View Text and the remote
// text editor.
#include "features/sftp/sftp_browser.h"
#include "l10n/failure_text.h"

#include "core/errors.h"
#include "l10n/localization_scope.h"
#include "features/sftp/local_files.h"
#include "features/sftp/sftp_format.h"
#include "features/sftp/sftp_paths.h"
#include "features/sftp/sftp_preview.h"
#include "features/sftp/sftp_remote_text.h"
#include "ssh/sftp_channel.h"
#include "features/sftp/sftp_form_dialogs.h"
#include "features/sftp/sftp_view_dialogs.h"

// Showing a remote file's contents counts as a download, so the viewers and the editor ask here
// first. It adds a toast to downloadsAllowed, so callers can simply return on false.
bool SftpBrowser::remoteReadAllowed(const QString &name)
{
    if (downloadsAllowed(name))
        return true;
    toastError(l10n().fileDownloadNotAllowedSharedHost());
    return false;
}

// Reads no more than the start of the file, up to kReadLimit, from either side and leaves it to
// the preview to make sense of the bytes.
QCoro::Task<> SftpBrowser::previewFile(bool local, SftpFileEntry entry)
{
    const TaskScope::Guard guard = _scope.guard();
    // The read right concerns remote files only; a local preview skips that check.
    if (entry.isDir || entry.isParent() || (!local && !remoteReadAllowed(entry.name)))
        co_return;
    QByteArray bytes;
    try {
        if (local) {
            bytes = local_files::readHead(sftp_paths::localResolve(_localPath, entry.name), sftp_preview::kReadLimit);
        } else {
            bytes = co_await guard(connected()->read(remoteResolve(entry.name), 0, sftp_preview::kReadLimit));
        }
    } catch (const std::exception &error) {
        if (guard.cancelled())
            co_return;
        report(error, QStringLiteral("sftp.previewFile"), {{QStringLiteral("source"), local ? QStringLiteral("local") : QStringLiteral("remote")}});
        toastError(l10n().failed(failureText(error)));
        co_return;
    }
    showSftpPreview(this, entry.name, bytes);
}

// Shows a remote file as text and records the read in the audit trail, as the contents have left
// the server even though no file was saved.
QCoro::Task<> SftpBrowser::viewText(SftpFileEntry entry)
{
    const TaskScope::Guard guard = _scope.guard();
    if (entry.isDir || entry.isParent() || !remoteReadAllowed(entry.name))
        co_return;
    const QString path = remoteResolve(entry.name);
    QByteArray bytes;
    try {
        bytes = co_await guard(connected()->read(path, 0, sftp_preview::kReadLimit));
    } catch (const std::exception &error) {
        if (guard.cancelled())
            co_return;
        report(error, QStringLiteral("sftp.remoteDownload"), {{QStringLiteral("host_id"), _host.id}, {QStringLiteral("is_dir"), entry.isDir}});
        toastError(l10n().downloadFailed(failureText(error)));
        co_return;
    }
    // The count is of the bytes really read, so for a file above the limit the record shows the
    // limit and not the file's size.
    const QJsonObject read{{QStringLiteral("path"), path}, {QStringLiteral("bytes"), bytes.size()}};
    // Awaited before the text is shown, so the view opens only after the audit call has finished.
    co_await guard(audit(QStringLiteral("sftp_downloaded"), QStringLiteral("SFTP file downloaded"), read));
    // Only the first MiB is read; the title says when there is more.
    const QString title = entry.size > sftp_preview::kReadLimit
        ? QStringLiteral("%1 (first %2 of %3)").arg(entry.name, formatSftpSize(sftp_preview::kReadLimit), formatSftpSize(entry.size))
        : entry.name;
    showContent(title, sftp_preview::decode(bytes).text);
}

// Shared by the loading and the saving half of editRemoteFile. Both call it only when the scope
// was not cancelled.
void SftpBrowser::editFailed(const std::exception &error)
{
    report(error, QStringLiteral("sftp.editRemoteFile"), {{QStringLiteral("host_id"), _host.id}});
    toastError(l10n().failed(failureText(error)));
}

// Loads the whole file, lets the user edit it and writes it back. Each check before the save
// returns without touching the remote file.
QCoro::Task<> SftpBrowser::editRemoteFile(SftpFileEntry entry)
{
    const TaskScope::Guard guard = _scope.guard();
    if (entry.isDir || entry.isParent() || !session() || !remoteReadAllowed(entry.name))
        co_return;
    const QString path = remoteResolve(entry.name);
    QByteArray bytes;
    try {
        // The listing may be old by now, so the size is asked for again; the listed size serves
        // only when the server does not give one.
        const SftpEntry info = co_await guard(connected()->stat(path));
        const qint64 size = info.hasSize ? info.size : entry.size;
        // A larger file is refused instead of being cut: saving only its first part would lose
        // everything after the limit.
        if (size > sftp_preview::kReadLimit) {
            toastError(l10n().remoteEditorFileSizeLimit());
            co_return;
        }
        bytes = co_await guard(connected()->read(path, 0, sftp_preview::kReadLimit));
    } catch (const std::exception &error) {
        if (!guard.cancelled())
            editFailed(error);
        co_return;
    }
    if (sftp_preview::looksBinary(bytes)) {
        toastError(l10n().binaryFilesCannotBeEdited());
        co_return;
    }
    // Besides the text this holds what saving needs later: whether the bytes decoded fully and
    // whether the lines ended in CRLF.
    const sftp_preview::EditableText text = sftp_preview::editable(bytes);
    const std::optional<QString> edited = co_await guard(askSftpEditedText(this, entry.name, text.text));
    if (!edited)
        co_return;
    // Saving what did not decode would replace bytes nobody edited.
    if (!text.savable) {
        toastError(l10n().sftpNotPlainText(entry.name));
        co_return;
    }
    // The write right is asked for only now, so a user who may read but not change the file can
    // still open it in the editor.
    if (!remoteChangesAllowed(entry.name))
        co_return;
    try {
        // The session is fetched again because the editor may have been open for a long time and
        // the connection replaced meanwhile. The CRLF flag goes along, so the line endings of the
        // loaded file can be restored.
        co_await guard(sftpSaveFile(session(), path, sftp_preview::savedBytes(*edited, text.crlf), _settings.preserveTimestamps));
    } catch (const std::exception &error) {
        if (!guard.cancelled())
            editFailed(error);
        co_return;
    }
    // Lists the remote folder again, so the pane picks up the saved file's new details.
    navigate(false, _remotePath);
}

// What the SFTP browser keeps in its preferences: bookmarked folders, the transfer
// history and the transfer settings.
#include "features/sftp/sftp_browser.h"

#include "l10n/localization_scope.h"
#include "features/sftp/sftp_transfer_queue.h"
#include "features/sftp/sftp_transfer_record.h"
#include "features/sftp/sftp_bookmarks_dialog.h"
#include "features/sftp/sftp_pane.h"
#include "features/sftp/sftp_settings_dialog.h"

#include <QPointer>

QStringList SftpBrowser::bookmarks(bool local) const
{
    return local ? _deps.preferences->localBookmarks() : _deps.preferences->remoteBookmarks(_host.id);
}

void SftpBrowser::updateBookmarked()
{
    _local->setBookmarked(bookmarks(true).contains(_localPath));
    _remote->setBookmarked(bookmarks(false).contains(_remotePath));
}

void SftpBrowser::toggleBookmark(bool local, const QString &folder)
{
    // Each change reads and writes the stored list at once, so another tab's bookmarks stay.
    if (local)
        _deps.preferences->toggleLocalBookmark(folder);
    else
        _deps.preferences->toggleRemoteBookmark(_host.id, folder);
    updateBookmarked();
}

QCoro::Task<> SftpBrowser::showBookmarks(bool local)
{
    const TaskScope::Guard guard = _scope.guard();
    const QStringList folders = bookmarks(local);
    if (folders.isEmpty()) {
        toastError(l10n().noBookmarksYet());
        co_return;
    }
    const std::optional<SftpBookmarkChoice> choice = co_await guard(askSftpBookmark(this, folders));
    if (!choice)
        co_return;
    if (choice->remove)
        toggleBookmark(local, choice->folder);
    else
        navigate(local, choice->folder);
}

void SftpBrowser::showHistory()
{
    showContent(l10n().transferHistory(), sftpHistoryText(_deps.preferences->history()));
}

void SftpBrowser::showSettings()
{
    QPointer<SftpSettingsDialog> dialog = new SftpSettingsDialog(_settings, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        // Running jobs read the new values at their next use of them.
        _settings = dialog->edited();
        _deps.preferences->saveSettings(_settings);
        _queue->schedule();
    });
    dialog->open();
}

// The panes of the SFTP browser: listing a folder of either side, the back and forward
// history, and the compare tints.
#include "features/sftp/sftp_browser.h"

#include "core/async.h"
#include "core/errors.h"
#include "core/worker_thread.h"
#include "l10n/failure_text.h"
#include "l10n/localization_scope.h"
#include "features/sftp/local_files.h"
#include "features/sftp/sftp_connection.h"
#include "features/sftp/sftp_pane.h"
#include "features/sftp/sftp_paths.h"
#include "features/sftp/sftp_rules.h"
#include "ssh/sftp_channel.h"

#include <QDateTime>

namespace {

// Turns a server entry into the form the panes use for both sides. Values the server did not send
// stay recognisable as missing where the target field allows it.
SftpFileEntry fromRemote(const SftpEntry &entry)
{
    SftpFileEntry file;
    file.name = entry.name;
    file.isDir = entry.isDirectory;
    file.isSymlink = entry.isSymlink;
    file.size = entry.size;
    // Without times the date becomes the epoch, 1 January 1970, rather than an invalid one.
    file.modified = QDateTime::fromSecsSinceEpoch(entry.hasTimes ? entry.modifiedAt : 0);
    file.uid = entry.uid;
    file.gid = entry.gid;
    // Left unset if the server sent none, which is how changeMode knows to show no current mode.
    if (entry.hasPermissions)
        file.permissions = entry.permissions;
    return file;
}

} // namespace
// Starts the listing and returns without waiting for it. The shown path and the history change
// only once the load has succeeded, so callers must not expect the new path right after this call.
void SftpBrowser::navigate(bool local, const QString &path)
{
    if (local)
        _scope.start(loadLocal(path), kArea, QStringLiteral("sftp.loadLocalDir"));
    else
        _scope.start([this, path]() -> QCoro::Task<> { co_await loadRemote(path); }(), kArea, QStringLiteral("sftp.loadRemoteDir"));
}

// Moves one step and puts the current folder on the opposite stack. At /c with /a and /b behind,
// going back takes /b, leaves /a behind and puts /c ahead. The navigating flag tells the load not
// to record this move as a new one.
void SftpBrowser::stepHistory(bool local, bool back)
{
    QStringList &from = local ? (back ? _localBack : _localForward) : (back ? _remoteBack : _remoteForward);
    QStringList &to = local ? (back ? _localForward : _localBack) : (back ? _remoteForward : _remoteBack);
    if (from.isEmpty())
        return;
    const QString path = from.takeLast();
    to.append(local ? _localPath : _remotePath);
    (local ? _navigatingLocal : _navigatingRemote) = true;
    navigate(local, path);
}

// Lists a local folder on a worker thread and shows it if no newer load has begun meanwhile.
QCoro::Task<> SftpBrowser::loadLocal(QString path)
{
    const TaskScope::Guard guard = _scope.guard();
    _local->showLoading();
    // Listed off the UI thread (a large folder takes a while); only the newest listing shows.
    const int ticket = ++_localLoads;
    // Copied here so that the worker reads no member of the browser.
    const bool showHidden = _settings.showHiddenFiles;
    // Shared with the worker's function, so the list stays alive for the worker even if this
    // coroutine ends first.
    auto listed = std::make_shared<QList<SftpFileEntry>>();
    const std::function<void()> list = [path, showHidden, listed] {
        for (const QString &name : local_files::names(path)) {
            if (!showHidden && name.startsWith(QLatin1Char('.')))
                continue;
            // An entry whose status cannot be read is still listed, as a file of size 0 dated to
            // the epoch.
            const auto info = local_files::status(sftp_paths::joinLocal(path, name), true);
            SftpFileEntry entry;
            entry.name = name;
            entry.isDir = info && info->isDir;
            entry.size = info ? info->size : 0;
            entry.modified = QDateTime::fromSecsSinceEpoch(info ? info->modified : 0);
            listed->append(entry);
        }
    };
    std::exception_ptr failure;
    try {
        co_await runOnWorkerThread(list);
    } catch (...) {
        failure = std::current_exception();
    }
    // Comes before the error is handled as well, so an outdated load shows neither its entries nor
    // its failure.
    if (guard.cancelled() || ticket != _localLoads)
        co_return;
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception &error) {
            report(error, QStringLiteral("sftp.loadLocalDir"));
            // Reset on failure too, or the next ordinary move would be taken for a history step
            // and not be recorded.
            _navigatingLocal = false;
            _local->showError(l10n().failed(failureText(error)));
        }
        co_return;
    }
    QList<SftpFileEntry> entries = *listed;
    // Sorted before the parent row is added, which keeps that row on top.
    sortSftpEntries(entries, SftpSortColumn::Name, true);
    if (path != QLatin1String("/"))
        entries.prepend(SftpFileEntry{QStringLiteral(".."), true, 0, QDateTime::currentDateTime(), {}, {}, false, {}});
    // A reload of the same folder, as after a delete, and the very first load leave the history
    // alone. A real move drops the forward stack.
    if (!_navigatingLocal && path != _localPath && !_localPath.isEmpty()) {
        _localBack.append(_localPath);
        _localForward.clear();
    }
    _navigatingLocal = false;
    _localPath = path;
    _local->showEntries(path, entries);
    _local->setHistory(!_localBack.isEmpty(), !_localForward.isEmpty());
    updateBookmarked();
    co_return;
}

// Lists a remote folder and returns true only once it is shown; no channel, cancellation and
// errors give false.
QCoro::Task<bool> SftpBrowser::loadRemote(QString path)
{
    const TaskScope::Guard guard = _scope.guard();
    const QPointer<SftpChannel> channel = _connection ? _connection->channel() : nullptr;
    if (!channel)
        co_return false;
    _remote->showLoading();
    QList<SftpEntry> listed;
    try {
        listed = co_await guard(channel->list(path));
    } catch (const std::exception &error) {
        if (guard.cancelled())
            co_return false;
        report(error, QStringLiteral("sftp.loadRemoteDir"), {{QStringLiteral("host_id"), _host.id}});
        _navigatingRemote = false;
        _remote->showError(l10n().failed(failureText(error)));
        co_return false;
    }
    QList<SftpFileEntry> entries;
    for (const SftpEntry &entry : listed) {
        // A name that would reach outside the folder is never shown, so never used.
        if (!sftp_paths::isSafeEntryName(entry.name))
            continue;
        if (!_settings.showHiddenFiles && entry.name.startsWith(QLatin1Char('.')))
            continue;
        entries.append(fromRemote(entry));
    }
    sortSftpEntries(entries, SftpSortColumn::Name, true);
    // Unlike on the local side, the parent row appears only when hidden files are shown, and never
    // at a root, Windows roots included.
    if (_settings.showHiddenFiles && path != QLatin1String("/") && !sftp_paths::isWindowsRoot(path))
        entries.prepend(SftpFileEntry{QStringLiteral(".."), true, 0, QDateTime::fromSecsSinceEpoch(0), {}, {}, false, {}});
    if (!_navigatingRemote && path != _remotePath && !_remotePath.isEmpty()) {
        _remoteBack.append(_remotePath);
        _remoteForward.clear();
    }
    // Cleared only after the history test above has read it.
    _navigatingRemote = false;
    _remotePath = path;
    _remote->showEntries(path, entries);
    _remote->setHistory(!_remoteBack.isEmpty(), !_remoteForward.isEmpty());
    updateBookmarked();
    co_return true;
}

// Compares the entries the panes hold now, without listing anything again. Both panes get the same
// results, and the prefix tells each one its side.
void SftpBrowser::compareNow()
{
    const QHash<QString, SftpCompareState> results = compareSftpFolders(_local->entries(), _remote->entries());
    _local->setCompareStates(results, QStringLiteral("local:"));
    _remote->setCompareStates(results, QStringLiteral("remote:"));
}

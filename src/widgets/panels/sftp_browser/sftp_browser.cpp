#include "widgets/panels/sftp_browser/sftp_browser.h"

#include "core/async.h"
#include "core/error_sink.h"
#include "core/errors.h"
#include "l10n/app_localizations_ext.h"
#include "services/sftp/local_files.h"
#include "services/sftp/sftp_connection.h"
#include "services/sftp/sftp_paths.h"
#include "services/sftp/sftp_rules.h"
#include "services/sftp/sftp_transfer_queue.h"
#include "ssh/sftp_channel.h"
#include "ssh/ssh_error.h"
#include "widgets/common/app_toast.h"
#include "widgets/dialogs/confirm_dialog.h"
#include "widgets/panels/sftp_browser/sftp_host_key_dialog.h"
#include "widgets/panels/sftp_browser/sftp_pane.h"
#include "widgets/panels/sftp_browser/sftp_transfer_log.h"

#include <QDateTime>
#include <QDialog>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>
#include <chrono>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

namespace {

const QString kArea = QStringLiteral("sftp");

SftpFileEntry fromRemote(const SftpEntry &entry)
{
    SftpFileEntry file;
    file.name = entry.name;
    file.isDir = entry.isDirectory;
    file.isSymlink = entry.isSymlink;
    file.size = entry.size;
    file.modified = QDateTime::fromSecsSinceEpoch(entry.hasTimes ? entry.modifiedAt : 0);
    file.uid = entry.uid;
    file.gid = entry.gid;
    return file;
}

} // namespace

SftpBrowser::SftpBrowser(SftpBrowserHost host, SftpBrowserDependencies dependencies, QWidget *parent)
    : QWidget(parent), _host(std::move(host)), _deps(std::move(dependencies))
{
    setObjectName(QStringLiteral("sftpBrowser"));
    _settings = _deps.preferences->settings();
    if (!_deps.askHostKey)
        _deps.askHostKey = [this](SftpHostKeyQuestion question) { return askSftpHostKey(this, question); };
    if (!_deps.askConflict)
        _deps.askConflict = [this](QString message, QString label, bool all) { return askSftpConflict(this, message, label, all); };

    SftpTransferQueue::Dependencies queue;
    queue.channel = [this] { return _connection ? _connection->channel() : nullptr; };
    queue.reconnect = [this]() -> QCoro::Task<> { co_await reconnectNow(); };
    queue.settings = [this] { return _settings; };
    queue.preferences = _deps.preferences;
    queue.hostId = _host.id;
    queue.moved = [this](const SftpTransferJob &job, qint64 bytes) -> QCoro::Task<> {
        if (_deps.audit) {
            const bool upload = job.direction == SftpTransferDirection::ToRemote;
            _deps.audit(upload ? QStringLiteral("sftp_uploaded") : QStringLiteral("sftp_downloaded"),
                upload ? QStringLiteral("SFTP file uploaded") : QStringLiteral("SFTP file downloaded"),
                {{QStringLiteral("path"), job.path}, {QStringLiteral("destination"), job.destination},
                    {QStringLiteral("bytes"), bytes}, {QStringLiteral("is_dir"), job.isDir}});
        }
        co_return;
    };
    queue.done = [this](const SftpTransferJob &job) {
        if (job.direction == SftpTransferDirection::ToLocal)
            _scope.start(loadLocal(_localPath), kArea, QStringLiteral("sftp.loadLocalDir"));
        else
            _scope.start([this]() -> QCoro::Task<> { co_await loadRemote(_remotePath); }(), kArea, QStringLiteral("sftp.loadRemoteDir"));
    };
    queue.failed = [this](const QString &text) { toastError(l10n().transferFailed(text)); };
    _queue = std::make_unique<SftpTransferQueue>(queue);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(12, 8, 12, 8);
    _title = new QLabel(QStringLiteral("SFTP — ") + _host.label);
    _title->setTextFormat(Qt::PlainText);
    _title->setStyleSheet(QStringLiteral("font-weight: 600; font-size: 14px;"));
    _activity = new QLabel(QStringLiteral("Transferring..."));
    _activity->setObjectName(QStringLiteral("transferring"));
    _showTransfers = new QPushButton;
    _showTransfers->setObjectName(QStringLiteral("showTransfers"));
    header->addWidget(_title);
    header->addSpacing(12);
    header->addWidget(_activity);
    header->addStretch(1);
    header->addWidget(_showTransfers);
    layout->addLayout(header);

    auto *panes = new QSplitter(Qt::Horizontal);
    panes->setChildrenCollapsible(false);
    _local = new SftpPane(SftpPane::Side::Local);
    _remote = new SftpPane(SftpPane::Side::Remote);
    panes->addWidget(_local);
    panes->addWidget(_remote);
    layout->addWidget(panes, 1);
    SftpTransferLog::Actions actions;
    actions.parallel = [this] { return _settings.parallelTransfers; };
    actions.setParallel = [this](int parallel) {
        _settings.parallelTransfers = parallel;
        SftpSettings stored = _deps.preferences->settings();
        stored.parallelTransfers = parallel;
        _deps.preferences->saveSettings(stored);
        _queue->schedule();
    };
    actions.conflictRemembered = [this] { return _applyToAll; };
    actions.resetConflictPolicy = [this] {
        _applyToAll = false;
        _policy = SftpConflictPolicy::Ask;
    };
    actions.hide = [this] {
        _showLog = false;
        updateHeader();
    };
    _log = new SftpTransferLog(*_queue, actions);
    layout->addWidget(_log);
    followLocale(this, [this] {
        _local->setTitle(l10n().local());
        _remote->setTitle(l10n().remoteHostLabel(_host.label));
        _showTransfers->setText(l10n().showTransfers());
    });
    connect(_showTransfers, &QPushButton::clicked, this, [this] {
        _showLog = true;
        updateHeader();
    });
    connect(_queue.get(), &SftpTransferQueue::changed, this, &SftpBrowser::updateHeader);

    for (SftpPane *pane : {_local, _remote}) {
        const bool local = pane == _local;
        connect(pane, &SftpPane::openFolder, this, [this, local](const QString &name) {
            navigate(local, local ? sftp_paths::localResolve(_localPath, name) : remoteResolve(name));
        });
        connect(pane, &SftpPane::pathSubmitted, this, [this, local](const QString &path) { navigate(local, path); });
        connect(pane, &SftpPane::goUp, this, [this, local] {
            navigate(local, local ? sftp_paths::localResolve(_localPath, QStringLiteral("..")) : remoteResolve(QStringLiteral("..")));
        });
        connect(pane, &SftpPane::back, this, [this, local] { stepHistory(local, true); });
        connect(pane, &SftpPane::forward, this, [this, local] { stepHistory(local, false); });
        connect(pane, &SftpPane::refresh, this, [this, local] { navigate(local, local ? _localPath : _remotePath); });
        connect(pane, &SftpPane::toggleHidden, this, [this] {
            _settings.showHiddenFiles = !_settings.showHiddenFiles;
            navigate(true, _localPath);
            navigate(false, _remotePath);
        });
        connect(pane, &SftpPane::newFolder, this, [this, local] {
            _scope.start(makeFolder(local), kArea, local ? QStringLiteral("sftp.localMkdir") : QStringLiteral("sftp.remoteMkdir"));
        });
        connect(pane, &SftpPane::deleteSelected, this, [this, local] {
            _scope.start(deleteSelected(local), kArea, QStringLiteral("sftp.deleteSelected"));
        });
        connect(pane, &SftpPane::transferSelected, this, [this, local] {
            _scope.start(transferSelected(local), kArea, QStringLiteral("sftp.transferSelected"));
        });
        connect(pane, &SftpPane::contextMenu, this, [this, local](const SftpFileEntry &entry, const QPoint &position) {
            showContextMenu(local, entry, position);
        });
        connect(pane, &SftpPane::dropped, this, [this, local](const QString &name) {
            // Dropped here from the other pane: only the dragged entry moves.
            const SftpPane *from = local ? _remote : _local;
            for (const SftpFileEntry &entry : from->entries()) {
                if (entry.name != name)
                    continue;
                if (local)
                    _scope.start(transferToLocal(entry), kArea, QStringLiteral("sftp.transferToLocal"));
                else
                    _scope.start(transferToRemote(entry), kArea, QStringLiteral("sftp.transferToRemote"));
            }
        });
    }
    connect(_remote, &SftpPane::reconnect, this, [this] { _scope.start(reconnectNow(), kArea, QStringLiteral("sftp.reconnect")); });
    updateHeader();

    _localPath = qEnvironmentVariable("HOME", QStringLiteral("/"));
    if (_localPath.isEmpty())
        _localPath = QStringLiteral("/");
    _scope.start(loadLocal(_localPath), kArea, QStringLiteral("sftp.loadLocalDir"));
}

SftpBrowser::~SftpBrowser()
{
    _scope.cancel();
    _queue->shutdown();
}

void SftpBrowser::updateHeader()
{
    const bool hasJobs = !_queue->jobs().isEmpty();
    _activity->setVisible(_queue->activeDirection().has_value());
    _showTransfers->setVisible(hasJobs && !_showLog);
    _log->setVisible(hasJobs && _showLog);
}

void SftpBrowser::toastError(const QString &text)
{
    AppToast::error(this, _deps.toastSettings ? _deps.toastSettings() : SettingsMap{}, text);
}

void SftpBrowser::report(const std::exception &error, const QString &operation, QVariantMap context)
{
    reportFailure(error, kArea, operation, context);
}

QString SftpBrowser::remoteResolve(const QString &name) const
{
    return sftp_paths::remoteResolve(_remotePath, name, sftp_paths::isWindowsHost(_host.remoteOs));
}

void SftpBrowser::setCredentials(const SshCredentials &credentials)
{
    if (_credentials)
        return;
    _credentials = credentials;
    _scope.start(connectNow(), kArea, QStringLiteral("sftp.connect"));
}

QCoro::Task<> SftpBrowser::connectNow()
{
    const TaskScope::Guard guard = _scope.guard();
    if (!_connection) {
        const auto ask = _deps.askHostKey;
        _connection = std::make_unique<SftpConnection>(*_deps.preferences, *_credentials, ask);
        _connection->keepAlivePath = [this] { return _remotePath; };
    }
    _remote->showLoading();
    try {
        co_await _connection->connect();
    } catch (const std::exception &error) {
        if (guard.cancelled())
            co_return;
        report(error, QStringLiteral("sftp.connect"), {{QStringLiteral("host_id"), _host.id}});
        _remote->showError(QStringLiteral("SFTP failed: ") + errorMessage(error));
        co_return;
    }
    if (guard.cancelled())
        co_return;
    if (_deps.audit)
        _deps.audit(QStringLiteral("sftp_opened"), QStringLiteral("SFTP session opened"), {});
    const QStringList starts = sftp_paths::initialRemotePaths(_host.remoteOs, _credentials->username.value_or(QString()));
    for (const QString &start : starts) {
        const bool listed = co_await loadRemote(start);
        if (guard.cancelled() || listed)
            break;
    }
    _queue->schedule();
}

QCoro::Task<> SftpBrowser::reconnectNow()
{
    const TaskScope::Guard guard = _scope.guard();
    if (!_connection)
        co_return;
    co_await _connection->reconnect();
    if (guard.cancelled())
        co_return;
    if (!_connection->channel()) {
        _remote->showError(QStringLiteral("SFTP failed: ") + _connection->lastError());
        co_return;
    }
    co_await loadRemote(_remotePath);
}

void SftpBrowser::navigate(bool local, const QString &path)
{
    if (local)
        _scope.start(loadLocal(path), kArea, QStringLiteral("sftp.loadLocalDir"));
    else
        _scope.start([this, path]() -> QCoro::Task<> { co_await loadRemote(path); }(), kArea, QStringLiteral("sftp.loadRemoteDir"));
}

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

QCoro::Task<> SftpBrowser::loadLocal(QString path)
{
    _local->showLoading();
    QList<SftpFileEntry> entries;
    try {
        for (const QString &name : local_files::names(path)) {
            if (!_settings.showHiddenFiles && name.startsWith(QLatin1Char('.')))
                continue;
            const auto info = local_files::status(sftp_paths::joinLocal(path, name), true);
            SftpFileEntry entry;
            entry.name = name;
            entry.isDir = info && info->isDir;
            entry.size = info ? info->size : 0;
            entry.modified = QDateTime::fromSecsSinceEpoch(info ? info->modified : 0);
            entries.append(entry);
        }
    } catch (const std::exception &error) {
        report(error, QStringLiteral("sftp.loadLocalDir"));
        _navigatingLocal = false;
        _local->showError(l10n().failed(errorMessage(error)));
        co_return;
    }
    sortSftpEntries(entries, SftpSortColumn::Name, true);
    if (path != QLatin1String("/"))
        entries.prepend(SftpFileEntry{QStringLiteral(".."), true, 0, QDateTime::currentDateTime(), {}, {}, false});
    if (!_navigatingLocal && path != _localPath && !_localPath.isEmpty()) {
        _localBack.append(_localPath);
        _localForward.clear();
    }
    _navigatingLocal = false;
    _localPath = path;
    _local->showEntries(path, entries);
    _local->setHistory(!_localBack.isEmpty(), !_localForward.isEmpty());
    co_return;
}

QCoro::Task<bool> SftpBrowser::loadRemote(QString path)
{
    const TaskScope::Guard guard = _scope.guard();
    const QPointer<SftpChannel> channel = _connection ? _connection->channel() : nullptr;
    if (!channel)
        co_return false;
    _remote->showLoading();
    QList<SftpEntry> listed;
    try {
        listed = co_await channel->list(path);
    } catch (const std::exception &error) {
        if (guard.cancelled())
            co_return false;
        report(error, QStringLiteral("sftp.loadRemoteDir"), {{QStringLiteral("host_id"), _host.id}});
        _navigatingRemote = false;
        _remote->showError(l10n().failed(errorMessage(error)));
        co_return false;
    }
    if (guard.cancelled())
        co_return false;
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
    if (_settings.showHiddenFiles && path != QLatin1String("/") && !sftp_paths::isWindowsRoot(path))
        entries.prepend(SftpFileEntry{QStringLiteral(".."), true, 0, QDateTime::fromSecsSinceEpoch(0), {}, {}, false});
    if (!_navigatingRemote && path != _remotePath && !_remotePath.isEmpty()) {
        _remoteBack.append(_remotePath);
        _remoteForward.clear();
    }
    _navigatingRemote = false;
    _remotePath = path;
    _remote->showEntries(path, entries);
    _remote->setHistory(!_remoteBack.isEmpty(), !_remoteForward.isEmpty());
    co_return true;
}

bool SftpBrowser::remoteChangesAllowed(const QString &name)
{
    if (!_host.isTeamHost || _host.allowFileUpload)
        return true;
    const QString message = l10n().fileUploadNotAllowedSharedHost();
    if (_deps.policyBlocked)
        _deps.policyBlocked(QStringLiteral("file_upload"), message, {{QStringLiteral("file_name"), name}});
    toastError(QStringLiteral("File upload is not allowed for this shared host."));
    return false;
}

bool SftpBrowser::downloadsAllowed(const QString &name)
{
    if (!_host.isTeamHost || _host.allowFileDownload)
        return true;
    if (_deps.policyBlocked)
        _deps.policyBlocked(QStringLiteral("file_download"), l10n().fileDownloadNotAllowedSharedHost(), {{QStringLiteral("file_name"), name}});
    return false;
}

QCoro::Task<std::optional<SftpConflictPolicy>> SftpBrowser::conflictChoice(QString message, QString replaceLabel)
{
    const TaskScope::Guard guard = _scope.guard();
    const std::optional<SftpConflictChoice> choice = co_await _deps.askConflict(message, replaceLabel, _applyToAll);
    if (guard.cancelled() || !choice)
        co_return std::nullopt;
    if (choice->applyToAll) {
        _applyToAll = true;
        _policy = choice->policy;
    }
    co_return choice->policy;
}

QCoro::Task<QString> SftpBrowser::uniqueRemotePath(QString path)
{
    const QPointer<SftpChannel> channel = _connection ? _connection->channel() : nullptr;
    const std::optional<SftpEntry> taken = co_await sftpTryStat(channel, path);
    if (!taken)
        co_return path;
    for (int n = 1;; ++n) {
        const QString candidate = numberedPathCandidate(path, n);
        const QPointer<SftpChannel> current = _connection ? _connection->channel() : nullptr;
        const std::optional<SftpEntry> other = co_await sftpTryStat(current, candidate);
        if (!other)
            co_return candidate;
    }
}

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

QCoro::Task<std::optional<SftpConflictPolicy>> SftpBrowser::clashPolicy(SftpFileEntry entry, bool existingIsDir, QString side)
{
    // A remembered choice applies before the kinds are compared.
    if (_applyToAll && _policy != SftpConflictPolicy::Ask)
        co_return _policy;
    const QString folderText = QStringLiteral("A %1 folder named \"%2\" already exists.").arg(side, entry.name);
    const QString fileText = QStringLiteral("A %1 file named \"%2\" already exists.").arg(side, entry.name);
    if (entry.isDir != existingIsDir) {
        toastError(existingIsDir ? folderText : fileText);
        co_return std::nullopt;
    }
    const QString replaceLabel = entry.isDir ? QStringLiteral("Merge") : QStringLiteral("Replace");
    const QString message = entry.isDir ? folderText : fileText;
    const std::optional<SftpConflictPolicy> policy = co_await conflictChoice(message, replaceLabel);
    co_return policy;
}

QCoro::Task<std::optional<QString>> SftpBrowser::remoteDestination(SftpFileEntry entry, QString path)
{
    const TaskScope::Guard guard = _scope.guard();
    const QPointer<SftpChannel> channel = _connection ? _connection->channel() : nullptr;
    const std::optional<SftpEntry> existing = co_await sftpTryStat(channel, path);
    if (!existing)
        co_return path;
    if (guard.cancelled())
        co_return std::nullopt;
    const std::optional<SftpConflictPolicy> policy = co_await clashPolicy(entry, existing->isDirectory, QStringLiteral("remote"));
    if (guard.cancelled() || !policy)
        co_return std::nullopt;
    switch (*policy) {
    case SftpConflictPolicy::Overwrite:
        co_return path;
    case SftpConflictPolicy::Rename: {
        const QString renamed = co_await uniqueRemotePath(path);
        co_return renamed;
    }
    case SftpConflictPolicy::RenameExisting: {
        const QString aside = co_await uniqueRemotePath(path + QStringLiteral(".old"));
        SftpChannel *now = _connection ? _connection->channel() : nullptr;
        if (!now)
            co_return std::nullopt;
        co_await now->rename(path, aside);
        co_return path;
    }
    default:
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QString>> SftpBrowser::localDestination(SftpFileEntry entry, QString path)
{
    const TaskScope::Guard guard = _scope.guard();
    const auto existing = local_files::status(path, true);
    if (!existing)
        co_return path;
    const std::optional<SftpConflictPolicy> policy = co_await clashPolicy(entry, existing->isDir, QStringLiteral("local"));
    if (guard.cancelled() || !policy)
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

QCoro::Task<> SftpBrowser::transferToRemote(SftpFileEntry entry)
{
    const TaskScope::Guard guard = _scope.guard();
    if (entry.isParent() || !_connection || !_connection->channel())
        co_return;
    if (_host.isTeamHost && !_host.allowFileUpload) {
        if (_deps.policyBlocked)
            _deps.policyBlocked(QStringLiteral("file_upload"), l10n().fileUploadNotAllowedSharedHost(), {{QStringLiteral("file_name"), entry.name}});
        co_return;
    }
    // Both folders are taken now: the job keeps them whatever the panes show later.
    const QString source = sftp_paths::localResolve(_localPath, entry.name);
    const std::optional<QString> destination = co_await remoteDestination(entry, remoteResolve(entry.name));
    if (guard.cancelled() || !destination)
        co_return;
    _showLog = true;
    _queue->enqueue(SftpTransferDirection::ToRemote, entry.name, entry.isDir, source, *destination);
}

QCoro::Task<> SftpBrowser::transferToLocal(SftpFileEntry entry)
{
    const TaskScope::Guard guard = _scope.guard();
    if (entry.isParent() || !_connection || !_connection->channel())
        co_return;
    if (!downloadsAllowed(entry.name))
        co_return;
    if (!sftp_paths::isSafeEntryName(entry.name))
        co_return;
    const QString folder = _localPath;
    QString candidate = folder + QLatin1Char('/') + entry.name;
    candidate.replace(QStringLiteral("//"), QStringLiteral("/"));
    if (!sftp_paths::staysInside(folder, candidate)) {
        toastError(QStringLiteral("%1 would be written outside %2.").arg(candidate, folder));
        co_return;
    }
    const QString source = remoteResolve(entry.name);
    const std::optional<QString> destination = co_await localDestination(entry, candidate);
    if (guard.cancelled() || !destination)
        co_return;
    _showLog = true;
    _queue->enqueue(SftpTransferDirection::ToLocal, entry.name, entry.isDir, source, *destination);
}

QCoro::Task<> SftpBrowser::transferSelected(bool fromLocal)
{
    const TaskScope::Guard guard = _scope.guard();
    SftpPane *pane = fromLocal ? _local : _remote;
    for (const SftpFileEntry &entry : pane->selectedEntries()) {
        if (fromLocal)
            co_await transferToRemote(entry);
        else
            co_await transferToLocal(entry);
        if (guard.cancelled())
            co_return;
    }
    pane->clearSelection();
}

QCoro::Task<> SftpBrowser::deleteRemoteTree(QString path)
{
    const QPointer<SftpChannel> channel = _connection ? _connection->channel() : nullptr;
    if (!channel)
        throw SshError(SshError::Closed, QStringLiteral("Not connected."));
    const QList<SftpEntry> entries = co_await channel->list(path);
    for (const SftpEntry &entry : entries) {
        if (!sftp_paths::isSafeEntryName(entry.name))
            throw SshError(SshError::Sftp, QStringLiteral("The server listed an unsafe name in %1.").arg(path));
        const QString child = sftp_paths::joinRemote(path, entry.name);
        // Links are removed themselves, never followed.
        if (entry.isDirectory)
            co_await deleteRemoteTree(child);
        else
            co_await _connection->channel()->remove(child);
    }
    co_await _connection->channel()->removeDirectory(path);
}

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
    if (!local && !remoteChangesAllowed(targets.first().name))
        co_return;
    auto confirmed = std::make_shared<bool>(false);
    showConfirmDialog(this, l10n().deleteSelectedItemsConfirm(int(targets.size())), l10n().delete_(), true, [confirmed] { *confirmed = true; });
    const QDialog *dialog = findChild<QDialog *>(QStringLiteral("confirmDialog"));
    if (dialog)
        co_await qCoro(dialog, &QDialog::finished);
    // The answer runs as a microtask after the dialog's own frame.
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    if (guard.cancelled() || !*confirmed)
        co_return;
    for (const SftpFileEntry &entry : targets) {
        try {
            if (local) {
                local_files::removeTree(sftp_paths::joinLocal(folder, entry.name));
            } else {
                const QString path = sftp_paths::remoteResolve(folder, entry.name, sftp_paths::isWindowsHost(_host.remoteOs));
                if (entry.isDir)
                    co_await deleteRemoteTree(path);
                else if (_connection && _connection->channel())
                    co_await _connection->channel()->remove(path);
            }
        } catch (const std::exception &error) {
            if (guard.cancelled())
                co_return;
            report(error, QStringLiteral("sftp.deleteSelected"), {{QStringLiteral("source"), local ? QStringLiteral("local") : QStringLiteral("remote")},
                                                                    {QStringLiteral("is_dir"), entry.isDir}});
            toastError(l10n().deleteFailed(errorMessage(error)));
        }
        if (guard.cancelled())
            co_return;
    }
    pane->clearSelection();
    navigate(local, local ? _localPath : _remotePath);
}

QCoro::Task<> SftpBrowser::renameEntry(bool local, SftpFileEntry entry)
{
    const TaskScope::Guard guard = _scope.guard();
    if (!local && !remoteChangesAllowed(entry.name))
        co_return;
    const QString folder = local ? _localPath : _remotePath;
    bool ok = false;
    const QString answer = QInputDialog::getText(this, local ? QStringLiteral("Rename Local Item") : QStringLiteral("Rename Remote Item"),
        QStringLiteral("New name"), QLineEdit::Normal, entry.name, &ok).trimmed();
    if (guard.cancelled() || !ok || answer.isEmpty() || answer == entry.name)
        co_return;
    try {
        if (local) {
            const QString target = sftp_paths::joinLocal(folder, answer);
            // Never over an existing name without asking.
            if (local_files::status(target, false)) {
                toastError(QStringLiteral("\"%1\" already exists.").arg(answer));
                co_return;
            }
            local_files::rename(sftp_paths::joinLocal(folder, entry.name), target);
        } else {
            const QPointer<SftpChannel> channel = _connection ? _connection->channel() : nullptr;
            if (!channel)
                co_return;
            const bool windows = sftp_paths::isWindowsHost(_host.remoteOs);
            const QString target = sftp_paths::remoteResolve(folder, answer, windows);
            const std::optional<SftpEntry> taken = co_await sftpTryStat(channel, target);
            if (guard.cancelled())
                co_return;
            if (taken) {
                toastError(QStringLiteral("\"%1\" already exists.").arg(answer));
                co_return;
            }
            co_await _connection->channel()->rename(sftp_paths::remoteResolve(folder, entry.name, windows), target);
        }
    } catch (const std::exception &error) {
        if (guard.cancelled())
            co_return;
        report(error, local ? QStringLiteral("sftp.localRename") : QStringLiteral("sftp.remoteRename"), {{QStringLiteral("is_dir"), entry.isDir}});
        toastError(l10n().failed(errorMessage(error)));
        co_return;
    }
    if (!guard.cancelled())
        navigate(local, local ? _localPath : _remotePath);
}

QCoro::Task<> SftpBrowser::makeFolder(bool local)
{
    const TaskScope::Guard guard = _scope.guard();
    if (!local && !remoteChangesAllowed(QString()))
        co_return;
    bool ok = false;
    const QString name = QInputDialog::getText(this, local ? QStringLiteral("New Local Folder") : QStringLiteral("New Remote Folder"),
        QStringLiteral("Folder name"), QLineEdit::Normal, QString(), &ok);
    if (guard.cancelled() || !ok || name.isEmpty())
        co_return;
    try {
        if (local) {
            local_files::makeDirectory(sftp_paths::joinLocal(_localPath, name));
        } else if (_connection && _connection->channel()) {
            co_await _connection->channel()->makeDirectory(remoteResolve(name));
        }
    } catch (const std::exception &error) {
        if (guard.cancelled())
            co_return;
        report(error, local ? QStringLiteral("sftp.localMkdir") : QStringLiteral("sftp.remoteMkdir"));
        toastError(l10n().failed(errorMessage(error)));
        co_return;
    }
    if (!guard.cancelled())
        navigate(local, local ? _localPath : _remotePath);
}

void SftpBrowser::showContextMenu(bool local, const SftpFileEntry &entry, const QPoint &position)
{
    QMenu menu(this);
    if (entry.isDir)
        menu.addAction(l10n().open(), this, [this, local, entry] {
            navigate(local, local ? sftp_paths::localResolve(_localPath, entry.name) : remoteResolve(entry.name));
        });
    menu.addAction(local ? QStringLiteral("Upload") : QStringLiteral("Download"), this, [this, local, entry] {
        if (local)
            _scope.start(transferToRemote(entry), kArea, QStringLiteral("sftp.transferToRemote"));
        else
            _scope.start(transferToLocal(entry), kArea, QStringLiteral("sftp.transferToLocal"));
    });
    menu.addAction(l10n().rename(), this, [this, local, entry] {
        _scope.start(renameEntry(local, entry), kArea, local ? QStringLiteral("sftp.localRename") : QStringLiteral("sftp.remoteRename"));
    });
    menu.exec(position);
}

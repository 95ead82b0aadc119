#include "features/sftp/sftp_browser.h"

#include "features/sftp/sftp_format.h"
#include "l10n/failure_text.h"

#include "core/async.h"
#include "core/error_sink.h"
#include "core/errors.h"
#include "core/worker_thread.h"
#include "l10n/localization_scope.h"
#include "features/sftp/local_files.h"
#include "features/sftp/sftp_connection.h"
#include "features/sftp/sftp_paths.h"
#include "features/sftp/sftp_rules.h"
#include "features/sftp/sftp_transfer_queue.h"
#include "features/sftp/sftp_tree_walks.h"
#include "ssh/sftp_channel.h"
#include "ssh/ssh_error.h"
#include "ui/app_toast.h"
#include "ui/text_button.h"
#include "ui/confirm_dialog.h"
#include "ui/dialog_outcome.h"
#include "features/sftp/sftp_host_key_dialog.h"
#include "host_keys/login_prompt_dialog.h"
#include "features/sftp/sftp_form_dialogs.h"
#include "features/sftp/sftp_view_dialogs.h"
#include "features/sftp/sftp_pane.h"
#include "features/sftp/sftp_transfer_log.h"
#include "ui/menu_popup.h"

#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QFileDialog>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>
#include <chrono>
#include <qcoro/qcorotimer.h>

namespace {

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
    if (entry.hasPermissions)
        file.permissions = entry.permissions;
    return file;
}

} // namespace

SftpBrowser::SftpBrowser(SftpBrowserHost host, SftpBrowserDependencies dependencies, QWidget *parent)
    : QWidget(parent), _host(std::move(host)), _deps(std::move(dependencies))
{
    setObjectName(QStringLiteral("sftpBrowser"));
    _settings = _deps.preferences->settings();
    if (!_deps.askHostKey)
        _deps.askHostKey = [owner = QPointer<QWidget>(this), tab = _host.label](SftpHostKeyQuestion question) {
            question.tab = tab;
            return askSftpHostKey(owner, std::move(question));
        };
    setFocusPolicy(Qt::StrongFocus);
    if (!_deps.askConflict)
        _deps.askConflict = [this](QString message, QString label, bool all) { return askSftpConflict(this, message, label, all); };

    SftpTransferQueue::Dependencies queue;
    queue.channel = [this] { return _connection ? _connection->channel() : nullptr; };
    queue.reconnect = [this]() -> QCoro::Task<> { co_await reconnectNow(); };
    queue.settings = [this] { return _settings; };
    queue.preferences = _deps.preferences;
    queue.hostId = _host.id;
    queue.moved = [this](const SftpTransferJob &job, qint64 bytes) -> QCoro::Task<> {
        const bool upload = job.direction == SftpTransferDirection::ToRemote;
        const QJsonObject metadata{{QStringLiteral("path"), job.path}, {QStringLiteral("destination"), job.destination},
            {QStringLiteral("bytes"), bytes}, {QStringLiteral("is_dir"), job.isDir}};
        const QString type = upload ? QStringLiteral("sftp_uploaded") : QStringLiteral("sftp_downloaded");
        const QString message = upload ? QStringLiteral("SFTP file uploaded") : QStringLiteral("SFTP file downloaded");
        co_await audit(type, message, metadata);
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
    _title = new QLabel(l10n().sftpBrowserTitle(_host.label));
    _title->setTextFormat(Qt::PlainText);
    _title->setStyleSheet(QStringLiteral("font-weight: 600; font-size: 14px;"));
    _activity = new QLabel(l10n().sftpTransferring());
    _activity->setObjectName(QStringLiteral("transferring"));
    _deleting = new QLabel;
    _deleting->setObjectName(QStringLiteral("deleting"));
    _deleting->setTextFormat(Qt::PlainText);
    _deleting->hide();
    _showTransfers = new QPushButton;
    _showTransfers->setObjectName(QStringLiteral("showTransfers"));
    auto *history = new QPushButton;
    history->setObjectName(QStringLiteral("transferHistory"));
    connect(history, &QPushButton::clicked, this, &SftpBrowser::showHistory);
    auto *settings = new QPushButton;
    settings->setObjectName(QStringLiteral("sftpSettings"));
    connect(settings, &QPushButton::clicked, this, &SftpBrowser::showSettings);
    header->addWidget(_title);
    header->addSpacing(12);
    header->addWidget(_activity);
    header->addSpacing(12);
    header->addWidget(_deleting);
    header->addStretch(1);
    header->addWidget(_showTransfers);
    header->addWidget(history);
    header->addWidget(settings);
    layout->addLayout(header);

    auto *panes = new QSplitter(Qt::Horizontal);
    panes->setChildrenCollapsible(false);
    _local = new SftpPane(SftpPane::Side::Local);
    _remote = new SftpPane(SftpPane::Side::Remote);
    panes->addWidget(_local);
    panes->addWidget(_remote);
    panes->setStretchFactor(0, 1);
    panes->setStretchFactor(1, 1);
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
    followLocale(this, [this, history, settings] {
        _local->setTitle(l10n().local());
        _remote->setTitle(l10n().remoteHostLabel(_host.label));
        _showTransfers->setText(l10n().showTransfers());
        history->setText(l10n().transferHistory());
        settings->setText(l10n().sftpSettings());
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
        connect(pane, &SftpPane::batchRename, this, [this, local] {
            _scope.start(batchRename(local), kArea, QStringLiteral("sftp.batchRename"));
        });
        connect(pane, &SftpPane::toggleBookmark, this, [this, local] { toggleBookmark(local, local ? _localPath : _remotePath); });
        connect(pane, &SftpPane::showBookmarks, this, [this, local] {
            _scope.start(showBookmarks(local), kArea, QStringLiteral("sftp.showBookmarks"));
        });
        connect(pane, &SftpPane::contextMenu, this, [this, local](const SftpFileEntry &entry, const QPoint &position) {
            showContextMenu(local, entry, position);
        });
        connect(pane, &SftpPane::rowAction, this, [this, local](SftpRowAction action, const SftpFileEntry &entry) {
            runRowAction(local, action, entry);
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
    connect(_remote, &SftpPane::compare, this, &SftpBrowser::compareNow);
    connect(_remote, &SftpPane::createTextFile, this, [this] { _scope.start(createTextFile(), kArea, QStringLiteral("sftp.remoteUpload")); });
    connect(_remote, &SftpPane::search, this, [this] { _scope.start(searchRemote(), kArea, QStringLiteral("sftp.remoteSearch")); });
    connect(_remote, &SftpPane::uploadFiles, this, [this] { _scope.start(uploadPicked(false), kArea, QStringLiteral("sftp.remoteUpload")); });
    connect(_remote, &SftpPane::uploadFolder, this, [this] { _scope.start(uploadPicked(true), kArea, QStringLiteral("sftp.remoteUpload")); });
    connect(_remote, &SftpPane::sync, this, [this](bool toRemote, bool mirror) {
        _scope.start(syncDirectories(toRemote, mirror), kArea, mirror ? QStringLiteral("sftp.mirror") : QStringLiteral("sftp.sync"));
    });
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

void SftpBrowser::toastSuccess(const QString &text)
{
    AppToast::success(this, _deps.toastSettings ? _deps.toastSettings() : SettingsMap{}, text);
}

void SftpBrowser::showContent(const QString &title, const QString &text)
{
    showSftpContentDialog(this, title, text, [this] { toastSuccess(l10n().copied()); });
}

void SftpBrowser::logAction(const QString &action, const QString &details)
{
    if (_deps.log)
        _deps.log(action, details);
}

QPointer<SftpChannel> SftpBrowser::session() const
{
    return _connection ? _connection->channel() : nullptr;
}

SftpChannel *SftpBrowser::connected() const
{
    SftpChannel *channel = session();
    if (!channel)
        throw SshError::notConnected();
    return channel;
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

void SftpBrowser::setHost(const SftpBrowserHost &host)
{
    _host = host;
    _title->setText(l10n().sftpBrowserTitle(_host.label));
    _remote->setTitle(l10n().remoteHostLabel(_host.label));
}

void SftpBrowser::showCredentialsError(const QString &reason)
{
    if (!_credentials)
        _remote->showError(QStringLiteral("SFTP failed: ") + reason);
}

QCoro::Task<> SftpBrowser::connectNow()
{
    const TaskScope::Guard guard = _scope.guard();
    if (!_connection) {
        const auto ask = _deps.askHostKey;
        _connection = std::make_unique<SftpConnection>(*_deps.preferences, *_credentials, ask, _deps.knownHosts);
        _connection->keepAlivePath = [this] { return _remotePath; };
        _connection->askLogin = loginDialogPrompter(this);
    }
    _remote->showLoading();
    try {
        co_await _connection->connect();
    } catch (const std::exception &error) {
        if (guard.cancelled())
            co_return;
        report(error, QStringLiteral("sftp.connect"), {{QStringLiteral("host_id"), _host.id}});
        _remote->showError(l10n().failed(failureText(error)));
        co_return;
    }
    if (guard.cancelled())
        co_return;
    logAction(QStringLiteral("Connected"), QStringLiteral("%1 (%2:%3)").arg(_host.label, _credentials->host).arg(_credentials->port.value_or(22)));
    co_await audit(QStringLiteral("sftp_opened"), QStringLiteral("SFTP session opened"), QJsonObject());
    if (guard.cancelled())
        co_return;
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
    const TaskScope::Guard guard = _scope.guard();
    _local->showLoading();
    // Listed off the UI thread (a large folder takes a while); only the newest listing shows.
    const int ticket = ++_localLoads;
    const bool showHidden = _settings.showHiddenFiles;
    auto listed = std::make_shared<QList<SftpFileEntry>>();
    const std::function<void()> list = [path, showHidden, listed] {
        for (const QString &name : local_files::names(path)) {
            if (!showHidden && name.startsWith(QLatin1Char('.')))
                continue;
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
    if (guard.cancelled() || ticket != _localLoads)
        co_return;
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception &error) {
            report(error, QStringLiteral("sftp.loadLocalDir"));
            _navigatingLocal = false;
            _local->showError(l10n().failed(failureText(error)));
        }
        co_return;
    }
    QList<SftpFileEntry> entries = *listed;
    sortSftpEntries(entries, SftpSortColumn::Name, true);
    if (path != QLatin1String("/"))
        entries.prepend(SftpFileEntry{QStringLiteral(".."), true, 0, QDateTime::currentDateTime(), {}, {}, false, {}});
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
        _remote->showError(l10n().failed(failureText(error)));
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
        entries.prepend(SftpFileEntry{QStringLiteral(".."), true, 0, QDateTime::fromSecsSinceEpoch(0), {}, {}, false, {}});
    if (!_navigatingRemote && path != _remotePath && !_remotePath.isEmpty()) {
        _remoteBack.append(_remotePath);
        _remoteForward.clear();
    }
    _navigatingRemote = false;
    _remotePath = path;
    _remote->showEntries(path, entries);
    _remote->setHistory(!_remoteBack.isEmpty(), !_remoteForward.isEmpty());
    updateBookmarked();
    co_return true;
}

bool SftpBrowser::remoteChangesAllowed(const QString &name)
{
    if (!_host.isTeamHost || _host.allowFileUpload)
        return true;
    auditRefusal(QStringLiteral("file_upload"), l10n().fileUploadNotAllowedSharedHost(), name);
    toastError(l10n().fileUploadNotAllowedSharedHost());
    return false;
}

bool SftpBrowser::downloadsAllowed(const QString &name)
{
    if (!_host.isTeamHost || _host.allowFileDownload)
        return true;
    auditRefusal(QStringLiteral("file_download"), l10n().fileDownloadNotAllowedSharedHost(), name);
    return false;
}

void SftpBrowser::auditRefusal(const QString &policy, const QString &message, const QString &name)
{
    if (_deps.policyBlocked)
        _scope.start(_deps.policyBlocked(policy, message, {{QStringLiteral("file_name"), name}}), kArea, QStringLiteral("sftp.policyBlocked"));
}

QCoro::Task<> SftpBrowser::audit(QString eventType, QString message, QJsonObject metadata)
{
    if (_deps.audit)
        co_await _deps.audit(std::move(eventType), std::move(message), std::move(metadata));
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
    const QString folderText = QStringLiteral("A %1 folder named \"%2\" already exists.").arg(side, sftpVisibleName(entry.name));
    const QString fileText = QStringLiteral("A %1 file named \"%2\" already exists.").arg(side, sftpVisibleName(entry.name));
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
    co_await queueUpload(entry, _localPath, _remotePath);
}

QCoro::Task<> SftpBrowser::transferToLocal(SftpFileEntry entry)
{
    co_await queueDownload(entry, _remotePath, _localPath);
}

QCoro::Task<bool> SftpBrowser::queueUpload(SftpFileEntry entry, QString localFolder, QString remoteFolder)
{
    const TaskScope::Guard guard = _scope.guard();
    if (entry.isParent() || !_connection || !_connection->channel())
        co_return false;
    if (_host.isTeamHost && !_host.allowFileUpload) {
        auditRefusal(QStringLiteral("file_upload"), l10n().fileUploadNotAllowedSharedHost(), entry.name);
        co_return false;
    }
    // Both folders are fixed now: the job keeps them whatever the panes show later.
    const QString source = sftp_paths::localResolve(localFolder, entry.name);
    const QString candidate = sftp_paths::remoteResolve(remoteFolder, entry.name, sftp_paths::isWindowsHost(_host.remoteOs));
    const std::optional<QString> destination = co_await remoteDestination(entry, candidate);
    if (guard.cancelled() || !destination)
        co_return false;
    _showLog = true;
    _queue->enqueue(SftpTransferDirection::ToRemote, entry.name, entry.isDir, source, *destination);
    co_return true;
}

QCoro::Task<bool> SftpBrowser::queueDownload(SftpFileEntry entry, QString remoteFolder, QString localFolder)
{
    const TaskScope::Guard guard = _scope.guard();
    if (entry.isParent() || !_connection || !_connection->channel())
        co_return false;
    if (!downloadsAllowed(entry.name) || !sftp_paths::isSafeEntryName(entry.name))
        co_return false;
    QString candidate = localFolder + QLatin1Char('/') + entry.name;
    candidate.replace(QStringLiteral("//"), QStringLiteral("/"));
    if (!sftp_paths::staysInside(localFolder, candidate)) {
        toastError(l10n().sftpOutsideFolder(candidate, localFolder));
        co_return false;
    }
    const QString source = sftp_paths::remoteResolve(remoteFolder, entry.name, sftp_paths::isWindowsHost(_host.remoteOs));
    const std::optional<QString> destination = co_await localDestination(entry, candidate);
    if (guard.cancelled() || !destination)
        co_return false;
    _showLog = true;
    _queue->enqueue(SftpTransferDirection::ToLocal, entry.name, entry.isDir, source, *destination);
    co_return true;
}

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
    const SftpSyncPlan plan = planSftpSync(toRemote ? localEntries : remoteEntries, toRemote ? remoteEntries : localEntries, mirror);
    const bool confirmed = co_await confirmSync(toRemote, plan, mirror);
    if (guard.cancelled() || !confirmed)
        co_return;
    // A mirror upload changes the server: on a host without the upload right it does
    // nothing at all, deletes included.
    if (toRemote && !remoteChangesAllowed(QString()))
        co_return;
    int refused = 0;
    for (const SftpFileEntry &entry : plan.toCopy) {
        bool queued = false;
        if (toRemote)
            queued = co_await queueUpload(entry, localFolder, remoteFolder);
        else
            queued = co_await queueDownload(entry, remoteFolder, localFolder);
        if (guard.cancelled())
            co_return;
        refused += queued ? 0 : 1;
    }
    if (!mirror || plan.toDelete.isEmpty())
        co_return;
    if (refused > 0 && refused == plan.toCopy.size()) {
        toastError(l10n().mirrorDeleteSkipped());
        co_return;
    }
    int deleted = 0;
    int failed = 0;
    const bool windows = sftp_paths::isWindowsHost(_host.remoteOs);
    for (const SftpFileEntry &entry : plan.toDelete) {
        try {
            if (toRemote) {
                const QString path = sftp_paths::remoteResolve(remoteFolder, entry.name, windows);
                if (entry.isDir) {
                    co_await deleteRemoteTree(path);
                } else {
                    const QPointer<SftpChannel> channel = _connection ? _connection->channel() : nullptr;
                    if (!channel)
                        throw SshError::notConnected();
                    co_await channel->remove(path);
                }
            } else {
                co_await local_files::removeTreeInBackground(sftp_paths::joinLocal(localFolder, entry.name));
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
        if (guard.cancelled())
            co_return;
    }
    navigate(!toRemote, toRemote ? _remotePath : _localPath);
    if (failed > 0)
        toastError(l10n().mirrorDeletePartly(QString::number(failed), QString::number(deleted)));
    else if (deleted > 0)
        AppToast::success(this, _deps.toastSettings ? _deps.toastSettings() : SettingsMap{}, l10n().mirrorDeleteComplete(deleted));
}

void SftpBrowser::compareNow()
{
    const QHash<QString, SftpCompareState> results = compareSftpFolders(_local->entries(), _remote->entries());
    _local->setCompareStates(results, QStringLiteral("local:"));
    _remote->setCompareStates(results, QStringLiteral("remote:"));
}

QCoro::Task<bool> SftpBrowser::confirmSync(bool toRemote, SftpSyncPlan plan, bool mirror)
{
    if (_deps.confirmSync) {
        const bool answer = co_await _deps.confirmSync(toRemote, plan, mirror);
        co_return answer;
    }
    const int copies = int(plan.toCopy.size());
    QStringList lines{toRemote ? l10n().uploadItems(copies) : l10n().downloadItems(copies)};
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
    co_return result == QDialog::Accepted;
}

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
            co_await queueUpload(entry, localFolder, remoteFolder);
        else
            co_await queueDownload(entry, remoteFolder, localFolder);
        if (guard.cancelled())
            co_return;
    }
    pane->clearSelection();
}

QCoro::Task<> SftpBrowser::deleteRemoteTree(QString path)
{
    const TaskScope::Guard guard = _scope.guard();
    const QPointer<SftpChannel> channel = _connection ? _connection->channel() : nullptr;
    if (!channel)
        throw SshError::notConnected();
    // The header tells how far it got; a folder of the pane leaves it once it is gone.
    const QString name = sftp_paths::basename(path);
    const QPointer<QLabel> progress = _deleting;
    const std::function<void(qint64)> removed = [progress, name](qint64 count) {
        if (!progress)
            return;
        progress->setText(l10n().sftpDeleteProgress(name, int(count)));
        progress->setVisible(true);
    };
    removed(0);
    std::exception_ptr failure;
    try {
        co_await sftpDeleteRemoteTree(channel, path, removed);
    } catch (...) {
        failure = std::current_exception();
    }
    if (guard.cancelled())
        co_return;
    _deleting->setVisible(false);
    if (failure)
        std::rethrow_exception(failure);
    if (sftp_paths::joinRemote(_remotePath, name) == path)
        _remote->removeEntry(name);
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
    const bool confirmed = co_await askConfirm(this, l10n().deleteSelectedItemsConfirm(int(targets.size())), l10n().delete_());
    if (guard.cancelled() || !confirmed)
        co_return;
    QStringList gone;
    for (const SftpFileEntry &entry : targets) {
        try {
            if (local) {
                co_await local_files::removeTreeInBackground(sftp_paths::joinLocal(folder, entry.name));
            } else {
                const QString path = sftp_paths::remoteResolve(folder, entry.name, sftp_paths::isWindowsHost(_host.remoteOs));
                if (entry.isDir)
                    co_await deleteRemoteTree(path);
                else if (_connection && _connection->channel())
                    co_await _connection->channel()->remove(path);
            }
            gone.append(entry.name);
        } catch (const std::exception &error) {
            if (guard.cancelled())
                co_return;
            report(error, QStringLiteral("sftp.deleteSelected"), {{QStringLiteral("source"), local ? QStringLiteral("local") : QStringLiteral("remote")},
                                                                    {QStringLiteral("is_dir"), entry.isDir}});
            toastError(l10n().deleteFailed(failureText(error)));
        }
        if (guard.cancelled())
            co_return;
    }
    // What went leaves the pane in one change, before the folder is listed again.
    if ((local ? _localPath : _remotePath) == folder)
        pane->removeEntries(gone);
    pane->clearSelection();
    navigate(local, local ? _localPath : _remotePath);
}

QCoro::Task<> SftpBrowser::renameEntry(bool local, SftpFileEntry entry)
{
    const TaskScope::Guard guard = _scope.guard();
    if (!local && !remoteChangesAllowed(entry.name))
        co_return;
    const QString folder = local ? _localPath : _remotePath;
    const QString title = local ? QStringLiteral("Rename Local Item") : QStringLiteral("Rename Remote Item");
    const std::optional<QString> typed = co_await askSftpInput(this, title, l10n().sftpNewName(), entry.name);
    const QString answer = typed.value_or(QString()).trimmed();
    if (guard.cancelled() || answer.isEmpty() || answer == entry.name)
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
            const std::optional<SftpEntry> taken = co_await sftpTryStat(channel, target);
            if (guard.cancelled())
                co_return;
            if (taken) {
                toastError(l10n().sftpAlreadyExists(answer));
                co_return;
            }
            co_await _connection->channel()->rename(sftp_paths::remoteResolve(folder, entry.name, windows), target);
        }
    } catch (const std::exception &error) {
        if (guard.cancelled())
            co_return;
        report(error, local ? QStringLiteral("sftp.localRename") : QStringLiteral("sftp.remoteRename"), {{QStringLiteral("is_dir"), entry.isDir}});
        toastError(l10n().failed(failureText(error)));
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
    const QString folder = local ? _localPath : _remotePath;
    // Used as typed: a name may begin or end with blanks.
    const QString title = local ? QStringLiteral("New Local Folder") : QStringLiteral("New Remote Folder");
    const std::optional<QString> typed = co_await askSftpInput(this, title, l10n().sftpFolderName());
    const QString name = typed.value_or(QString());
    if (guard.cancelled() || name.isEmpty())
        co_return;
    try {
        if (local) {
            local_files::makeDirectory(sftp_paths::joinLocal(folder, name));
        } else if (session()) {
            co_await connected()->makeDirectory(sftp_paths::remoteResolve(folder, name, sftp_paths::isWindowsHost(_host.remoteOs)));
        }
    } catch (const std::exception &error) {
        if (guard.cancelled())
            co_return;
        report(error, local ? QStringLiteral("sftp.localMkdir") : QStringLiteral("sftp.remoteMkdir"));
        toastError(l10n().failed(failureText(error)));
        co_return;
    }
    if (!guard.cancelled())
        navigate(local, local ? _localPath : _remotePath);
}

void SftpBrowser::showContextMenu(bool local, const SftpFileEntry &entry, const QPoint &position)
{
    QMenu menu(this);
    const bool file = !entry.isDir;
    const bool remote = !local;
    // The row's own buttons, and what only the menu offers.
    const auto row = [&](bool shown, const QString &label, SftpRowAction action) {
        if (shown)
            menu.addAction(label, this, [this, local, action, entry] { runRowAction(local, action, entry); });
    };
    const auto more = [&](bool shown, const QString &label, const QString &operation, std::function<QCoro::Task<>()> start) {
        if (shown)
            menu.addAction(label, this, [this, operation, start] { _scope.start(start(), kArea, operation); });
    };
    if (entry.isDir)
        menu.addAction(l10n().open(), this, [this, local, entry] {
            navigate(local, local ? sftp_paths::localResolve(_localPath, entry.name) : remoteResolve(entry.name));
        });
    row(true, local ? QStringLiteral("Upload") : QStringLiteral("Download"), SftpRowAction::Transfer);
    row(file, l10n().preview(), SftpRowAction::Preview);
    more(file && remote, l10n().editRemoteFile(), QStringLiteral("sftp.editRemoteFile"), [this, entry] { return editRemoteFile(entry); });
    row(file && remote, l10n().viewText(), SftpRowAction::Download);
    row(true, l10n().rename(), SftpRowAction::Rename);
    row(remote, l10n().permissions(), SftpRowAction::Permissions);
    more(remote, l10n().ownerGroup(), QStringLiteral("sftp.remoteChownChgrp"), [this, entry] { return changeOwner(entry); });
    more(entry.isDir, l10n().calculateSize(), QStringLiteral("sftp.folderSize"), [this, local, entry] { return folderSize(local, entry); });
    row(file, QStringLiteral("SHA-256"), SftpRowAction::Checksum);
    row(file && remote, l10n().compareChecksum(), SftpRowAction::CompareChecksum);
    row(true, l10n().properties(), SftpRowAction::Properties);
    row(true, l10n().delete_(), SftpRowAction::Delete);
    execMenu(menu, position);
}

void SftpBrowser::runRowAction(bool local, SftpRowAction action, const SftpFileEntry &entry)
{
    const auto start = [this](QCoro::Task<> task, const QString &operation) { _scope.start(std::move(task), kArea, operation); };
    switch (action) {
    case SftpRowAction::Transfer:
        if (local)
            start(transferToRemote(entry), QStringLiteral("sftp.transferToRemote"));
        else
            start(transferToLocal(entry), QStringLiteral("sftp.transferToLocal"));
        break;
    case SftpRowAction::Download:
        start(viewText(entry), QStringLiteral("sftp.remoteDownload"));
        break;
    case SftpRowAction::Rename:
        start(renameEntry(local, entry), local ? QStringLiteral("sftp.localRename") : QStringLiteral("sftp.remoteRename"));
        break;
    case SftpRowAction::Permissions:
        start(changeMode(entry), QStringLiteral("sftp.remoteChmod"));
        break;
    case SftpRowAction::Preview:
        start(previewFile(local, entry), QStringLiteral("sftp.previewFile"));
        break;
    case SftpRowAction::Checksum:
        start(checksum(local, entry), local ? QStringLiteral("sftp.localChecksum") : QStringLiteral("sftp.remoteChecksum"));
        break;
    case SftpRowAction::CompareChecksum:
        start(compareChecksum(entry), QStringLiteral("sftp.compareChecksum"));
        break;
    case SftpRowAction::Properties:
        start(showProperties(local, entry), local ? QStringLiteral("sftp.localProperties") : QStringLiteral("sftp.remoteProperties"));
        break;
    case SftpRowAction::Delete:
        start(deleteEntry(local, entry), local ? QStringLiteral("sftp.localDelete") : QStringLiteral("sftp.remoteDelete"));
        break;
    }
}

std::optional<SftpFileEntry> SftpBrowser::soleSelected(const SftpPane *pane)
{
    const QList<SftpFileEntry> selected = pane->selectedEntries();
    return selected.size() == 1 ? std::optional(selected.first()) : std::nullopt;
}

void SftpBrowser::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const std::optional<SftpFileEntry> localOne = soleSelected(_local);
    const std::optional<SftpFileEntry> remoteOne = soleSelected(_remote);
    const bool localSelection = !_local->selectedEntries().isEmpty();
    const bool remoteSelection = !_remote->selectedEntries().isEmpty();
    if (modifiers == Qt::MetaModifier && event->key() == Qt::Key_U) {
        _scope.start(uploadPicked(false), kArea, QStringLiteral("sftp.remoteUpload"));
    } else if (modifiers == Qt::MetaModifier && event->key() == Qt::Key_D) {
        _scope.start(transferSelected(false), kArea, QStringLiteral("sftp.transferSelected"));
    } else if (modifiers == Qt::MetaModifier && event->key() == Qt::Key_R) {
        navigate(true, _localPath);
        navigate(false, _remotePath);
    } else if (modifiers == Qt::MetaModifier && event->key() == Qt::Key_N) {
        _scope.start(makeFolder(false), kArea, QStringLiteral("sftp.remoteMkdir"));
    } else if (modifiers == Qt::MetaModifier && event->key() == Qt::Key_I && (localOne || remoteOne)) {
        _scope.start(showProperties(bool(localOne), localOne ? *localOne : *remoteOne), kArea, QStringLiteral("sftp.properties"));
    } else if (modifiers == Qt::NoModifier && event->key() == Qt::Key_Delete && (localSelection || remoteSelection)) {
        _scope.start(deleteSelected(localSelection), kArea, QStringLiteral("sftp.deleteSelected"));
    } else if (modifiers == Qt::NoModifier && event->key() == Qt::Key_F2 && (localOne || remoteOne)) {
        _scope.start(renameEntry(bool(localOne), localOne ? *localOne : *remoteOne), kArea, QStringLiteral("sftp.rename"));
    } else {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void SftpBrowser::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Shown, the browser takes the keyboard so its keys work at once.
    if (!isAncestorOf(QApplication::focusWidget()))
        setFocus();
}

QCoro::Task<> SftpBrowser::uploadPicked(bool folder)
{
    const TaskScope::Guard guard = _scope.guard();
    if (!session() || !remoteChangesAllowed(QString()))
        co_return;
    const QString remoteFolder = _remotePath;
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
        if (guard.cancelled())
            co_return;
        const auto info = local_files::status(path, true);
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        if (!info || slash < 0)
            continue;
        SftpFileEntry entry;
        entry.name = path.mid(slash + 1);
        entry.isDir = info->isDir;
        entry.size = info->isDir ? 0 : info->size;
        entry.modified = QDateTime::fromSecsSinceEpoch(info->modified);
        const QString folder = slash == 0 ? QStringLiteral("/") : path.left(slash);
        co_await queueUpload(entry, folder, remoteFolder);
    }
}

/*
 * Ties a local and a remote file pane to one SFTP connection, a transfer queue and its log. Pane
 * signals, menu items and keys become either a navigation or a coroutine started in _scope under
 * an operation name, with a flag telling which side is meant. The local folder is listed at
 * construction, while the remote side waits for setCredentials(), which starts connectNow(). The
 * queue reaches the connection, the settings and the audit through callbacks, so it sees their
 * present state at each call. The destructor cancels the scope before it shuts the queue down.
 */
#include "features/sftp/sftp_browser.h"

#include "features/sftp/sftp_format.h"
#include "l10n/failure_text.h"

#include "core/error_sink.h"
#include "l10n/localization_scope.h"
#include "features/sftp/sftp_connection.h"
#include "features/sftp/sftp_paths.h"
#include "features/sftp/sftp_transfer_queue.h"
#include "ssh/sftp_channel.h"
#include "ssh/ssh_error.h"
#include "ui/app_toast.h"
#include "features/sftp/sftp_host_key_dialog.h"
#include "host_keys/login_prompt_dialog.h"
#include "features/sftp/sftp_view_dialogs.h"
#include "features/sftp/sftp_pane.h"
#include "features/sftp/sftp_transfer_log.h"
#include "ui/menu_popup.h"

#include <QApplication>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>


// The order of construction matters: the log takes a reference to the queue, so the queue is built
// first, and updateHeader() reads the queue, the log and the labels, so it is called only once all
// of them exist.
SftpBrowser::SftpBrowser(SftpBrowserHost host, SftpBrowserDependencies dependencies, QWidget *parent)
    : QWidget(parent), _host(std::move(host)), _deps(std::move(dependencies))
{
    setObjectName(QStringLiteral("sftpBrowser"));
    _settings = _deps.preferences->settings();
    // The default question is filled in only when the caller gave none. The owner is held as a
    // QPointer, so a question asked after the browser is destroyed gets a null parent and not a
    // dangling one.
    if (!_deps.askHostKey)
        _deps.askHostKey = [owner = QPointer<QWidget>(this), tab = _host.label](SftpHostKeyQuestion question) {
            question.tab = tab;
            return askSftpHostKey(owner, std::move(question));
        };
    // Lets the browser itself hold the keyboard focus, by click or by Tab; keyPressEvent() depends
    // on it.
    setFocusPolicy(Qt::StrongFocus);
    if (!_deps.askConflict)
        _deps.askConflict = [this](QString message, QString label, bool all) { return askSftpConflict(this, message, label, all); };

    SftpTransferQueue::Dependencies queue;
    // Looked up at each call and not stored: there is no connection yet at this point, and later
    // the channel can be absent while the connection object remains.
    queue.channel = [this] { return _connection ? _connection->channel() : nullptr; };
    queue.reconnect = [this]() -> QCoro::Task<> { co_await reconnectNow(); };
    queue.settings = [this] { return _settings; };
    queue.preferences = _deps.preferences;
    queue.hostId = _host.id;
    // Records one audit event per call. The direction alone picks the event type and message, and
    // the byte count comes from the queue, not from the listed size of the entry.
    queue.moved = [this](const SftpTransferJob &job, qint64 bytes) -> QCoro::Task<> {
        const bool upload = job.direction == SftpTransferDirection::ToRemote;
        const QJsonObject metadata{{QStringLiteral("path"), job.path}, {QStringLiteral("destination"), job.destination},
            {QStringLiteral("bytes"), bytes}, {QStringLiteral("is_dir"), job.isDir}};
        const QString type = upload ? QStringLiteral("sftp_uploaded") : QStringLiteral("sftp_downloaded");
        const QString message = upload ? QStringLiteral("SFTP file uploaded") : QStringLiteral("SFTP file downloaded");
        co_await audit(type, message, metadata);
    };
    // Refreshes the pane on the receiving side: a download reloads the local folder, any other job
    // the remote one. What is reloaded is the folder shown now, which need not be the job's
    // destination if the user has moved on.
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
    // Changes both this browser's copy and the stored settings. The stored ones are read afresh
    // and only the one field is replaced, because other tabs share the preferences: saving
    // _settings as a whole could undo what they stored, and would also store this tab's
    // hidden-files switch. The queue reads the limit through its settings callback, so it is asked
    // to schedule again at once.
    actions.setParallel = [this](int parallel) {
        _settings.parallelTransfers = parallel;
        SftpSettings stored = _deps.preferences->settings();
        stored.parallelTransfers = parallel;
        _deps.preferences->saveSettings(stored);
        _queue->schedule();
    };
    actions.conflictRemembered = [this] { return _applyToAll; };
    // Both fields go back together: the remembered policy has a meaning only while _applyToAll is
    // set.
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
    // All texts that depend on the language are set in this one callback. The history and settings
    // buttons are captured because no field keeps them.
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

    // Both panes get the same handlers. The side is worked out once for each pane and copied into
    // its lambdas, so a handler doesn't have to ask which pane sent the signal.
    for (SftpPane *pane : {_local, _remote}) {
        const bool local = pane == _local;
        connect(pane, &SftpPane::openFolder, this, [this, local](const QString &name) {
            navigate(local, local ? sftp_paths::localResolve(_localPath, name) : remoteResolve(name));
        });
        // A submitted path goes on as typed, whereas a folder name or ".." is first resolved
        // against the folder shown, by the rules of its side.
        connect(pane, &SftpPane::pathSubmitted, this, [this, local](const QString &path) { navigate(local, path); });
        connect(pane, &SftpPane::goUp, this, [this, local] {
            navigate(local, local ? sftp_paths::localResolve(_localPath, QStringLiteral("..")) : remoteResolve(QStringLiteral("..")));
        });
        connect(pane, &SftpPane::back, this, [this, local] { stepHistory(local, true); });
        connect(pane, &SftpPane::forward, this, [this, local] { stepHistory(local, false); });
        connect(pane, &SftpPane::refresh, this, [this, local] { navigate(local, local ? _localPath : _remotePath); });
        // One switch governs both panes, so both folders are read again. Only this browser's copy
        // of the settings changes here; nothing is stored.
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
            // The drop brings only a name, so the entry is looked up in the other pane as it is
            // listed now. A name that is no longer listed there starts nothing.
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
    // The signals from here on are connected for the remote pane only, since their actions need
    // the connection or start from the remote side.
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

    // The default covers only an unset HOME. A HOME that is set but empty comes back as an empty
    // string, which the next check turns into "/".
    _localPath = qEnvironmentVariable("HOME", QStringLiteral("/"));
    if (_localPath.isEmpty())
        _localPath = QStringLiteral("/");
    _scope.start(loadLocal(_localPath), kArea, QStringLiteral("sftp.loadLocalDir"));
}

// Cancels the running coroutines first, so that they are told to stop before the queue they may
// use is shut down. Both calls stand in the body because the members are still alive there.
SftpBrowser::~SftpBrowser()
{
    _scope.cancel();
    _queue->shutdown();
}

// With jobs in the queue, either the log or the button that brings it back is visible, never both;
// without jobs, neither is. With three jobs and _showLog false, for example, the button shows and
// the log is hidden. The activity label is independent of this and follows the queue's active
// direction.
void SftpBrowser::updateHeader()
{
    const bool hasJobs = !_queue->jobs().isEmpty();
    _activity->setVisible(_queue->activeDirection().has_value());
    _showTransfers->setVisible(hasJobs && !_showLog);
    _log->setVisible(hasJobs && _showLog);
}

// The settings are asked for at each toast, so a change applies to the next one; without the hook
// an empty map is used.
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

// Can be null even when _connection exists, as after a failed connect. A caller that keeps the
// QPointer across a co_await can test it again, since it turns null when the channel is destroyed.
QPointer<SftpChannel> SftpBrowser::session() const
{
    return _connection ? _connection->channel() : nullptr;
}

// For operations that can't go on without a session: the exception ends them and reaches whoever
// handles their failures. The result is a plain pointer, so ask again after a co_await instead of
// keeping it.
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

// Resolves against the remote folder shown now. Windows hosts have path rules of their own, so the
// host's system is passed along with the name.
QString SftpBrowser::remoteResolve(const QString &name) const
{
    return sftp_paths::remoteResolve(_remotePath, name, sftp_paths::isWindowsHost(_host.remoteOs));
}

// Only the first credentials count. Later calls return at once, even with different values, so a
// repeated delivery can't start a second connect beside the first.
void SftpBrowser::setCredentials(const SshCredentials &credentials)
{
    if (_credentials)
        return;
    _credentials = credentials;
    _scope.start(connectNow(), kArea, QStringLiteral("sftp.connect"));
}

// The rights checks read _host each time they run, so changed rights apply from the next check on.
// The connection and the folders shown are left as they are.
void SftpBrowser::setHost(const SftpBrowserHost &host)
{
    _host = host;
    _title->setText(l10n().sftpBrowserTitle(_host.label));
    _remote->setTitle(l10n().remoteHostLabel(_host.label));
}

// Ignored once credentials have arrived, so that a late error doesn't cover a remote pane that is
// connecting or already in use.
void SftpBrowser::showCredentialsError(const QString &reason)
{
    if (!_credentials)
        _remote->showError(QStringLiteral("SFTP failed: ") + reason);
}

// Connects, logs and audits the session, then lists a first folder. The order matters: the audit
// event is written only after connect() succeeded, and the queue is woken last, when a channel can
// be had.
QCoro::Task<> SftpBrowser::connectNow()
{
    const TaskScope::Guard guard = _scope.guard();
    // Built once and kept even when connect() fails. That is what lets reconnectNow() try again
    // later, as it does nothing without a connection object.
    if (!_connection) {
        const auto ask = _deps.askHostKey;
        _connection = std::make_unique<SftpConnection>(*_deps.preferences, *_credentials, ask, _deps.knownHosts);
        // Reads _remotePath at the time of the call, so it follows the user's navigation.
        _connection->keepAlivePath = [this] { return _remotePath; };
        _connection->askLogin = loginDialogPrompter(this);
    }
    _remote->showLoading();
    try {
        co_await guard(_connection->connect());
    } catch (const std::exception &error) {
        // Once the scope is cancelled the browser may be on its way out, so the failure is neither
        // reported nor shown.
        if (guard.cancelled())
            co_return;
        report(error, QStringLiteral("sftp.connect"), {{QStringLiteral("host_id"), _host.id}});
        _remote->showError(l10n().failed(failureText(error)));
        co_return;
    }
    // A missing port is logged as 22, the standard SSH port, giving "label (host:22)".
    logAction(QStringLiteral("Connected"), QStringLiteral("%1 (%2:%3)").arg(_host.label, _credentials->host).arg(_credentials->port.value_or(22)));
    co_await guard(audit(QStringLiteral("sftp_opened"), QStringLiteral("SFTP session opened"), QJsonObject()));
    // Tries the likely start folders in order and stops at the first that can be listed. If the
    // first fails and the second works, the third is never asked for. When none can be listed the
    // loop just ends and the session stays open.
    const QStringList starts = sftp_paths::initialRemotePaths(_host.remoteOs, _credentials->username.value_or(QString()));
    for (const QString &start : starts) {
        const bool listed = co_await guard(loadRemote(start));
        if (listed)
            break;
    }
    // Jobs may have been queued while the channel callback still gave nothing, so the queue is
    // told to look again.
    _queue->schedule();
}

// Serves both the pane's reconnect signal and the queue. Before the credentials have arrived there
// is no connection and the call does nothing. Success is judged by whether a channel exists
// afterwards; the folder that was open is then listed again, so the user stays where they were.
QCoro::Task<> SftpBrowser::reconnectNow()
{
    const TaskScope::Guard guard = _scope.guard();
    if (!_connection)
        co_return;
    co_await guard(_connection->reconnect());
    if (!_connection->channel()) {
        _remote->showError(QStringLiteral("SFTP failed: ") + _connection->lastError());
        co_return;
    }
    co_await loadRemote(_remotePath);
}

// Restricts only hosts shared through a project: isTeamHost true with allowFileUpload false is
// refused, and any other pairing passes. A refusal is audited and shown as a toast, so the caller
// just has to stop.
bool SftpBrowser::remoteChangesAllowed(const QString &name)
{
    if (!_host.isTeamHost || _host.allowFileUpload)
        return true;
    auditRefusal(QStringLiteral("file_upload"), l10n().fileUploadNotAllowedSharedHost(), name);
    toastError(l10n().fileUploadNotAllowedSharedHost());
    return false;
}

// The same test for downloads, but a refusal is only audited. Unlike remoteChangesAllowed() it
// shows no toast, so telling the user is left to the caller.
bool SftpBrowser::downloadsAllowed(const QString &name)
{
    if (!_host.isTeamHost || _host.allowFileDownload)
        return true;
    auditRefusal(QStringLiteral("file_download"), l10n().fileDownloadNotAllowedSharedHost(), name);
    return false;
}

// Without the hook nothing is recorded, but the action stays refused, because the caller decides
// that and not the audit.
void SftpBrowser::auditRefusal(const QString &policy, const QString &message, const QString &name)
{
    if (_deps.policyBlocked)
        _scope.start(_deps.policyBlocked(policy, message, {{QStringLiteral("file_name"), name}}), kArea, QStringLiteral("sftp.policyBlocked"));
}

// The arguments are taken by value because a coroutine can outlive the caller's variables;
// references could dangle while it is suspended. Without a hook it finishes at once.
QCoro::Task<> SftpBrowser::audit(QString eventType, QString message, QJsonObject metadata)
{
    if (_deps.audit)
        co_await _deps.audit(std::move(eventType), std::move(message), std::move(metadata));
}

// Builds the menu from the side and the kind of entry. A local file gets upload, preview, rename,
// SHA-256, properties and delete; a remote folder gets open, download, rename, permissions, owner,
// size, properties and delete. The actions copy the entry, so they don't depend on the caller's
// reference.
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
    // The coroutine is created only when the item is chosen, not while the menu is built. The
    // lambdas passed in merely call a member and return its task, and those members take the entry
    // by value, so a running task needs nothing from the menu after it is gone.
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

// The one place where row buttons and menu items turn into coroutines, so both behave alike.
// Viewing text, permissions and checksum comparison ignore the side and always work on the remote
// entry; they must not be offered for local ones. The operation name goes with the task to
// identify it in failure reports.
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
    // Despite its name, this action opens the remote file's text in a view; copying the file to
    // the local folder is Transfer.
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

// Two or more selected entries give none, the same as an empty selection, because renaming and
// properties need one clear target.
std::optional<SftpFileEntry> SftpBrowser::soleSelected(const SftpPane *pane)
{
    const QList<SftpFileEntry> selected = pane->selectedEntries();
    return selected.size() == 1 ? std::optional(selected.first()) : std::nullopt;
}

void SftpBrowser::keyPressEvent(QKeyEvent *event)
{
    // The keypad flag is dropped so that a key from the keypad matches too. The other modifiers
    // are compared exactly, so Shift+Delete, for example, is not taken as Delete.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    // The local pane wins when both could be meant, but the tests differ. With two local entries
    // and one remote selected, Delete takes the local pair, while F2 finds no single local entry
    // and renames the remote one.
    const std::optional<SftpFileEntry> localOne = soleSelected(_local);
    const std::optional<SftpFileEntry> remoteOne = soleSelected(_remote);
    const bool localSelection = !_local->selectedEntries().isEmpty();
    const bool remoteSelection = !_remote->selectedEntries().isEmpty();
    if (modifiers == Qt::MetaModifier && event->key() == Qt::Key_U) {
        _scope.start(uploadPicked(false), kArea, QStringLiteral("sftp.remoteUpload"));
    } else if (modifiers == Qt::MetaModifier && event->key() == Qt::Key_D) {
        // Always fetches from the remote pane, whatever is selected in the local one; the upload,
        // new folder and download keys all concern the remote side.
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
        // Left to the base class, which ignores keys it doesn't use, so they can travel on to the
        // parent widget.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

// A child that already has the focus, such as a field being typed in, keeps it. With no focused
// widget at all the ancestor test is false and the browser takes the focus.
void SftpBrowser::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Shown, the browser takes the keyboard so its keys work at once.
    if (!isAncestorOf(QApplication::focusWidget()))
        setFocus();
}

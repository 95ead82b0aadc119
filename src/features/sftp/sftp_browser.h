#pragma once

#include "core/task_scope.h"
#include "inventory/host_credentials.h"
#include "features/sftp/sftp_file_entry.h"
#include "features/sftp/sftp_preferences.h"
#include "features/sftp/sftp_rules.h"
#include "storage/storage_service.h"
#include "features/sftp/sftp_conflict_dialog.h"
#include "features/sftp/sftp_row_buttons.h"

#include <QJsonObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QKeyEvent;
class QLabel;
class QPushButton;
class KnownHostsService;
class SftpChannel;
class SftpConnection;
class SftpPane;
class SftpTransferLog;
class SftpTransferQueue;
struct SftpHostKeyQuestion;

// The host an SFTP tab is about, with the rights of a host shared through a project.
struct SftpBrowserHost {
    QString id;
    QString label;
    QString hostname;
    QString remoteOs;
    bool isTeamHost = false;
    bool allowFileUpload = false;
    bool allowFileDownload = false;
};

// What the SFTP browser needs from the app; the tab that places it builds this.
struct SftpBrowserDependencies {
    // Shared by every SFTP tab of the process.
    SftpPreferences *preferences = nullptr;
    std::function<SettingsMap()> toastSettings;
    // The runtime audit of shared hosts ("sftp_opened", "sftp_uploaded", ...) and its
    // refusals ("policy_blocked"); see useSftpRuntimeAudit. Both never fail.
    std::function<QCoro::Task<>(QString eventType, QString message, QJsonObject metadata)> audit;
    std::function<QCoro::Task<>(QString policy, QString message, QJsonObject metadata)> policyBlocked;
    // The app's activity log ("[SFTP] Connected", "Deleted", "Uploaded").
    std::function<void(const QString &action, const QString &details)> log;
    // The device's SSH trust store, kept in step with the browser's own (none in some tests).
    KnownHostsService *knownHosts = nullptr;
    // The host-key question; the app's host-key dialog by default.
    std::function<QCoro::Task<bool>(SftpHostKeyQuestion)> askHostKey;
    // The name-clash question; the dialog by default.
    std::function<QCoro::Task<std::optional<SftpConflictChoice>>(QString message, QString replaceLabel, bool applyToAll)> askConflict;
    // The sync and mirror preview; the dialog by default.
    std::function<QCoro::Task<bool>(bool toRemote, SftpSyncPlan plan, bool mirror)> confirmSync;
};

// The two-pane SFTP browser of one tab: its own connection, the local and the remote
// pane, the transfer queue and its log.
class SftpBrowser : public QWidget {
    Q_OBJECT
public:
    SftpBrowser(SftpBrowserHost host, SftpBrowserDependencies dependencies, QWidget *parent = nullptr);
    ~SftpBrowser() override;

    // The tab's credentials arrived: the first call connects.
    void setCredentials(const SshCredentials &credentials);
    // The tab's host as read again (its rights may have changed).
    void setHost(const SftpBrowserHost &host);
    // The credentials could not be had: the remote pane says why.
    void showCredentialsError(const QString &reason);

    SftpPane *localPane() const { return _local; }
    SftpPane *remotePane() const { return _remote; }
    SftpTransferQueue &queue() const { return *_queue; }
    SftpConnection *connection() const { return _connection.get(); }

    QCoro::Task<> loadLocal(QString path);
    QCoro::Task<bool> loadRemote(QString path);
    // Upload from the local pane's folder into the remote pane's folder, and back.
    QCoro::Task<> transferToRemote(SftpFileEntry entry);
    QCoro::Task<> transferToLocal(SftpFileEntry entry);
    QCoro::Task<> transferSelected(bool fromLocal);
    // Compares the two folders and tints the rows by the result.
    void compareNow();
    // Copies what is missing or older on the other side; a mirror then deletes what the
    // source lacks. The folders are those shown when it starts.
    QCoro::Task<> syncDirectories(bool toRemote, bool mirror);

    // Where the user left a clash policy for all further clashes.
    bool conflictRemembered() const { return _applyToAll; }

    // File operations on one entry of the folder shown now, or on a pane's selection.
    QCoro::Task<> renameEntry(bool local, SftpFileEntry entry);
    QCoro::Task<> deleteEntry(bool local, SftpFileEntry entry);
    QCoro::Task<> changeMode(SftpFileEntry entry);
    QCoro::Task<> changeOwner(SftpFileEntry entry);
    QCoro::Task<> showProperties(bool local, SftpFileEntry entry);
    QCoro::Task<> createTextFile();
    QCoro::Task<> batchRename(bool local);
    QCoro::Task<> makeFolder(bool local);
    QCoro::Task<> deleteSelected(bool local);
    // Files picked in the system's chooser go to the remote folder shown now.
    QCoro::Task<> uploadPicked(bool folder);
    // Previews read at most 1 MiB; the editor opens remote text files up to 1 MiB.
    QCoro::Task<> previewFile(bool local, SftpFileEntry entry);
    QCoro::Task<> viewText(SftpFileEntry entry);
    QCoro::Task<> editRemoteFile(SftpFileEntry entry);
    QCoro::Task<> checksum(bool local, SftpFileEntry entry);
    // The remote file against the local file of the same name in the local folder.
    QCoro::Task<> compareChecksum(SftpFileEntry entry);
    QCoro::Task<> folderSize(bool local, SftpFileEntry entry);
    QCoro::Task<> searchRemote();
    void toggleBookmark(bool local, const QString &folder);
    QCoro::Task<> showBookmarks(bool local);
    void showHistory();
    void showSettings();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // Where the browser's failures are reported.
    static inline const QString kArea = QStringLiteral("sftp");

    QCoro::Task<> connectNow();
    QCoro::Task<bool> queueUpload(SftpFileEntry entry, QString localFolder, QString remoteFolder);
    QCoro::Task<bool> queueDownload(SftpFileEntry entry, QString remoteFolder, QString localFolder);
    QCoro::Task<bool> confirmSync(bool toRemote, SftpSyncPlan plan, bool mirror);
    QCoro::Task<> reconnectNow();
    QCoro::Task<std::optional<QString>> remoteDestination(SftpFileEntry entry, QString path);
    QCoro::Task<std::optional<QString>> localDestination(SftpFileEntry entry, QString path);
    QCoro::Task<std::optional<SftpConflictPolicy>> conflictChoice(QString message, QString replaceLabel);
    // How to settle a clash with an existing item: a kind clash is refused with a toast.
    QCoro::Task<std::optional<SftpConflictPolicy>> clashPolicy(SftpFileEntry entry, bool existingIsDir, QString side);
    QCoro::Task<QString> uniqueRemotePath(QString path);
    QString uniqueLocalPath(const QString &path) const;
    QCoro::Task<> deleteRemoteTree(QString path);
    void showContextMenu(bool local, const SftpFileEntry &entry, const QPoint &position);
    void runRowAction(bool local, SftpRowAction action, const SftpFileEntry &entry);
    void navigate(bool local, const QString &path);
    void stepHistory(bool local, bool back);
    bool remoteChangesAllowed(const QString &name);
    // Writes the event without waiting for it; the audit hooks never fail.
    void auditRefusal(const QString &policy, const QString &message, const QString &name);
    QCoro::Task<> audit(QString eventType, QString message, QJsonObject metadata);
    bool downloadsAllowed(const QString &name);
    // downloadsAllowed, and a toast when not: reading a file to show it is a download.
    bool remoteReadAllowed(const QString &name);
    void editFailed(const std::exception &error);
    // The session now, or none while not connected.
    QPointer<SftpChannel> session() const;
    // The session now; throws "Not connected." without one.
    SftpChannel *connected() const;
    void logAction(const QString &action, const QString &details);
    void showContent(const QString &title, const QString &text);
    void toastSuccess(const QString &text);
    QStringList bookmarks(bool local) const;
    void updateBookmarked();
    // The entry when the pane has exactly one selected.
    static std::optional<SftpFileEntry> soleSelected(const SftpPane *pane);
    void toastError(const QString &text);
    void report(const std::exception &error, const QString &operation, QVariantMap context = {});
    void updateHeader();
    QString remoteResolve(const QString &name) const;

    SftpBrowserHost _host;
    SftpBrowserDependencies _deps;
    SftpSettings _settings;
    std::optional<SshCredentials> _credentials;
    std::unique_ptr<SftpConnection> _connection;
    std::unique_ptr<SftpTransferQueue> _queue;
    SftpPane *_local = nullptr;
    SftpPane *_remote = nullptr;
    SftpTransferLog *_log = nullptr;
    QLabel *_title = nullptr;
    QLabel *_activity = nullptr;
    // Local listings started; only the newest one is shown.
    int _localLoads = 0;
    // "Deleting <name>: <n> removed" while a remote folder is deleted.
    QLabel *_deleting = nullptr;
    QPushButton *_showTransfers = nullptr;
    QString _localPath;
    QString _remotePath = QStringLiteral("/");
    QStringList _localBack, _localForward, _remoteBack, _remoteForward;
    bool _navigatingLocal = false;
    bool _navigatingRemote = false;
    bool _showLog = true;
    SftpConflictPolicy _policy = SftpConflictPolicy::Ask;
    bool _applyToAll = false;
    TaskScope _scope;
};

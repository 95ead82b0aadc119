#pragma once

#include "core/task_scope.h"
#include "services/host_credentials.h"
#include "services/sftp/sftp_file_entry.h"
#include "services/sftp/sftp_preferences.h"
#include "services/storage_service.h"
#include "widgets/panels/sftp_browser/sftp_conflict_dialog.h"

#include <QStringList>
#include <QVariantMap>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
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
    // The runtime audit of team hosts ("sftp_opened", "sftp_uploaded", ...) and its
    // refusals ("policy_blocked"); empty until the audit writer is wired in.
    std::function<void(const QString &eventType, const QString &message, const QVariantMap &metadata)> audit;
    std::function<void(const QString &policy, const QString &message, const QVariantMap &metadata)> policyBlocked;
    // The host-key question; the dialog by default.
    std::function<QCoro::Task<bool>(SftpHostKeyQuestion)> askHostKey;
    // The name-clash question; the dialog by default.
    std::function<QCoro::Task<std::optional<SftpConflictChoice>>(QString message, QString replaceLabel, bool applyToAll)> askConflict;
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

    // Where the user left a clash policy for all further clashes.
    bool conflictRemembered() const { return _applyToAll; }

private:
    QCoro::Task<> connectNow();
    QCoro::Task<> reconnectNow();
    QCoro::Task<std::optional<QString>> remoteDestination(SftpFileEntry entry, QString path);
    QCoro::Task<std::optional<QString>> localDestination(SftpFileEntry entry, QString path);
    QCoro::Task<std::optional<SftpConflictPolicy>> conflictChoice(QString message, QString replaceLabel);
    // How to settle a clash with an existing item: a kind clash is refused with a toast.
    QCoro::Task<std::optional<SftpConflictPolicy>> clashPolicy(SftpFileEntry entry, bool existingIsDir, QString side);
    QCoro::Task<QString> uniqueRemotePath(QString path);
    QString uniqueLocalPath(const QString &path) const;
    QCoro::Task<> deleteSelected(bool local);
    QCoro::Task<> deleteRemoteTree(QString path);
    QCoro::Task<> renameEntry(bool local, SftpFileEntry entry);
    QCoro::Task<> makeFolder(bool local);
    void showContextMenu(bool local, const SftpFileEntry &entry, const QPoint &position);
    void navigate(bool local, const QString &path);
    void stepHistory(bool local, bool back);
    bool remoteChangesAllowed(const QString &name);
    bool downloadsAllowed(const QString &name);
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

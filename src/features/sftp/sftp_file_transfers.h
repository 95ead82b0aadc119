#pragma once

#include "features/sftp/sftp_preferences.h"
#include "ssh/ssh_types.h"

#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "ssh/sftp_channel.h"

// An entry a folder transfer passed over because of the skip patterns.
struct SftpSkippedEntry {
    // Relative to the folder transferred ("sub/node_modules").
    QString path;
    bool isDir = false;
};

// One attempt of one transfer job: the session, the settings read when it began, the
// job's control, and what it reports back.
struct SftpTransferContext {
    QPointer<SftpChannel> channel;
    SftpSettings settings;
    SftpPreferences *preferences = nullptr;
    // Names the server in the partial-transfer records ("host:port").
    QString server;
    // The job's: pause, cancel and the bandwidth limit for all its files, and the bytes moved.
    std::shared_ptr<SftpTransferControl> control = std::make_shared<SftpTransferControl>();
    // The files in progress (a folder keeps several in flight), each with its own control.
    QList<std::shared_ptr<SftpTransferControl>> files;
    // Bytes of the files this attempt has finished.
    qint64 completedBytes = 0;
    // Files of a folder: finished, and all there are once the folder was walked.
    int filesDone = 0;
    int filesTotal = 0;
    // What the skip patterns passed over.
    QList<SftpSkippedEntry> skipped;
    // Remote names a folder download left out as unsafe, as they are shown.
    QStringList skippedNames;
    // A folder was walked: the bytes its files hold.
    std::function<void(qint64 bytes)> measured;

    // Bytes the destination holds so far: finished files and those in progress.
    qint64 transferred() const;
};

// Moving files and folders between this machine and the server, through ".filepart"
// files that are put in place in one step (rename-over) when complete. A part is resumed
// only when the source's size and modification time are those recorded with it; then from
// the offset the destination was confirmed to hold. Each returns the bytes the
// destination holds. Cancel throws SshError (Canceled) between requests and entries.
QCoro::Task<qint64> sftpUploadFile(SftpTransferContext &context, QString localPath, QString remotePath);
QCoro::Task<qint64> sftpDownloadFile(SftpTransferContext &context, QString remotePath, QString localPath);
// Folders: walked first (the local one off the UI thread), folders made, then the files
// kept in flight many at once. Skipped names left out and listed in the context; links by
// the settings' mode (a link to a folder is a folder); a folder met twice (a link cycle)
// is passed over. Remote names that could leave the folder ("..", a "/") are skipped and
// listed in `skippedNames`, and every local path must stay inside `localPath`. A failed
// download leaves no empty ".filepart".
QCoro::Task<qint64> sftpUploadDirectory(SftpTransferContext &context, QString localPath, QString remotePath);
QCoro::Task<qint64> sftpDownloadDirectory(SftpTransferContext &context, QString remotePath, QString localPath);

// None when nothing is there (status code 2); other failures are thrown.
QCoro::Task<std::optional<SftpEntry>> sftpTryStat(QPointer<SftpChannel> channel, QString path);
// Bytes of a file, or of everything under a folder (skipped names left out, links
// counted as themselves).
QCoro::Task<qint64> sftpRemoteSize(QPointer<SftpChannel> channel, QString path, bool isDir, QString skipPatterns);
// The same of a local file or folder; a folder is walked on the thread pool.
QCoro::Task<qint64> localTreeSize(QString path, bool isDir, QString skipPatterns);

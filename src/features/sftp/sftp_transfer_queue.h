#pragma once

#include "core/task_scope.h"
#include "features/sftp/sftp_transfer_job.h"

#include <QObject>
#include <QSet>
#include <QElapsedTimer>
#include <QTimer>
#include <functional>
#include <memory>

// The transfers of one SFTP browser: jobs run oldest first, up to the parallel limit,
// never two at once into one destination. A failed attempt is retried (after a
// reconnect, waiting 1 s, 2 s, ...) while no other job runs; permission refusals are
// never retried. Everything runs on the UI thread; the bytes move on the connection's
// worker, which reads each job's control (pause, cancel, bandwidth limit).
class SftpTransferQueue : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        // The browser's session at this moment (none while not connected).
        std::function<SftpChannel *()> channel;
        // Closes and opens the session again; never throws.
        std::function<QCoro::Task<>()> reconnect;
        std::function<SftpSettings()> settings;
        SftpPreferences *preferences = nullptr;
        // "host:port" of the server, for the partial-transfer records.
        QString server;
        // Error reports carry this as "host_id".
        QString hostId = {};
        // Awaited after the bytes moved, before the job counts as done (the runtime audit).
        std::function<QCoro::Task<>(const SftpTransferJob &job, qint64 bytes)> moved = {};
        // A job ended as done: the destination pane lists its folder again.
        std::function<void(const SftpTransferJob &job)> done = {};
        // A job failed for good: "Transfer failed: " and the text.
        std::function<void(const QString &text)> failed = {};
    };

    explicit SftpTransferQueue(Dependencies dependencies, QObject *parent = nullptr);
    ~SftpTransferQueue() override;

    // Queues one transfer; returns its id.
    int enqueue(SftpTransferDirection direction, const QString &name, bool isDir, const QString &source, const QString &destination);
    // Newest first.
    const QList<std::shared_ptr<SftpTransferJob>> &jobs() const { return _jobs; }
    SftpTransferJob *job(int id) const;
    int activeCount() const { return _active; }
    std::optional<SftpTransferDirection> activeDirection() const { return _activeDirection; }
    // Jobs queued, running, paused or waiting to retry: here, and in every browser's queue.
    int unfinished() const;
    static int unfinishedInApp();

    void pause(int id);
    void resume(int id);
    void cancel(int id);
    void retry(int id);
    void clearFinished();
    // Starts what the new limit allows; running jobs are never stopped.
    void schedule();
    // Ends everything: the browser goes away.
    void shutdown();

signals:
    void changed();

private:
    QCoro::Task<> run(std::shared_ptr<SftpTransferJob> job);
    QCoro::Task<qint64> attempt(SftpTransferJob &job);
    void end(SftpTransferJob &job, SftpTransferStatus status, std::optional<QString> message);
    void refreshProgress();

    Dependencies _deps;
    QList<std::shared_ptr<SftpTransferJob>> _jobs;
    QSet<QString> _busyDestinations;
    std::optional<SftpTransferDirection> _activeDirection;
    QTimer _progress;
    QElapsedTimer _clock;
    int _nextId = 1;
    int _active = 0;
    TaskScope _scope;
};

// "2 folders skipped by your skip patterns: .git, web/node_modules" (and the files, and the
// unsafe names a download left out); empty when nothing was skipped.
QString sftpSkippedNote(const SftpTransferContext &context);
// One line for users about a failed SFTP or file operation.
QString sftpFriendlyError(const std::exception &error);
// The failure is about the connection itself (not a refused request).
bool sftpConnectionLost(const std::exception &error);

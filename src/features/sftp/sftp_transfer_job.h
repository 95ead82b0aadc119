#pragma once

#include "features/sftp/sftp_file_transfers.h"
#include "features/sftp/sftp_rate_window.h"
#include "features/sftp/sftp_transfer_record.h"

#include <QDateTime>
#include <QString>
#include <optional>

enum class SftpTransferDirection { ToLocal, ToRemote };
enum class SftpTransferStatus { Queued, Starting, Running, Paused, Retrying, Done, Failed, Canceled };

// "Queued", "Starting", "Running", "Paused", "Retrying", "Done", "Failed", "Canceled".
// The state as history records keep it ("Done", "Failed"); sftpStatusText is the user's word.
QString sftpStatusLabel(SftpTransferStatus status);
QString sftpStatusText(SftpTransferStatus status);
bool sftpStatusEnded(SftpTransferStatus status);

// One transfer of the queue; changed in place by the queue only.
struct SftpTransferJob {
    int id = 0;
    SftpTransferDirection direction = SftpTransferDirection::ToRemote;
    QString name;
    // Full source path (remote for a download), and the destination after the clash
    // was settled.
    QString path;
    QString destination;
    bool isDir = false;
    std::optional<qint64> totalBytes;
    qint64 transferred = 0;
    bool canceled = false;
    bool paused = false;
    // A runner holds the job.
    bool running = false;
    int attempts = 0;
    std::optional<QDateTime> startedAt;
    std::optional<QDateTime> finishedAt;
    std::optional<QString> message;
    SftpTransferStatus status = SftpTransferStatus::Queued;
    // The attempt in progress (its control carries pause and cancel to the worker).
    SftpTransferContext context;
    // What the attempt moved over the last seconds.
    SftpRateWindow rate;

    // Bytes per second over the last seconds of the attempt, resumed bytes not counted.
    qint64 bytesPerSecond() const { return rate.bytesPerSecond(); }
    // Seconds left at that rate; none without a size or a rate.
    std::optional<qint64> eta() const;
    SftpTransferRecord record(const QDateTime &now) const;
};

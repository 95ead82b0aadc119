/*
 * Turns a transfer job's state into what others show or store: a status word, the time left and a
 * history record. The functions only read the job; the queue is what changes it.
 */
#include "features/sftp/sftp_transfer_job.h"

#include "l10n/localization_scope.h"


QString sftpStatusLabel(SftpTransferStatus status)
{
    // There is no default branch, so a compiler can warn when a new status is not handled here.
    // Canceled leaves the switch and shares the final return.
    switch (status) {
    case SftpTransferStatus::Queued:
        return QStringLiteral("Queued");
    case SftpTransferStatus::Starting:
        return QStringLiteral("Starting");
    case SftpTransferStatus::Running:
        return QStringLiteral("Running");
    case SftpTransferStatus::Paused:
        return QStringLiteral("Paused");
    case SftpTransferStatus::Retrying:
        return QStringLiteral("Retrying");
    case SftpTransferStatus::Done:
        return QStringLiteral("Done");
    case SftpTransferStatus::Failed:
        return QStringLiteral("Failed");
    case SftpTransferStatus::Canceled:
        break;
    }
    return QStringLiteral("Canceled");
}

QString sftpStatusText(SftpTransferStatus status)
{
    const AppLocalizations &t = l10n();
    switch (status) {
    case SftpTransferStatus::Queued:
        return t.sftpStatusQueued();
    case SftpTransferStatus::Starting:
        return t.sftpStatusStarting();
    case SftpTransferStatus::Running:
        return t.sftpStatusRunning();
    case SftpTransferStatus::Paused:
        return t.sftpStatusPaused();
    case SftpTransferStatus::Retrying:
        return t.sftpStatusRetrying();
    case SftpTransferStatus::Done:
        return t.sftpStatusDone();
    case SftpTransferStatus::Failed:
        return t.sftpStatusFailed();
    case SftpTransferStatus::Canceled:
        break;
    }
    return t.sftpStatusCanceled();
}

bool sftpStatusEnded(SftpTransferStatus status)
{
    return status == SftpTransferStatus::Done || status == SftpTransferStatus::Failed || status == SftpTransferStatus::Canceled;
}

std::optional<qint64> SftpTransferJob::eta() const
{
    const qint64 perSecond = bytesPerSecond();
    if (!totalBytes || *totalBytes <= 0 || perSecond <= 0)
        return std::nullopt;
    const qint64 remaining = *totalBytes - transferred;
    // More bytes than the announced total, as when a file grew meanwhile, gives zero rather than a
    // negative time.
    if (remaining < 1)
        return 0;
    // Rounds up, so a running transfer does not show zero early: 1001 bytes left at 500 per second
    // gives 3.
    return (remaining + perSecond - 1) / perSecond;
}

SftpTransferRecord SftpTransferJob::record(const QDateTime &now) const
{
    SftpTransferRecord record;
    record.direction = direction == SftpTransferDirection::ToLocal ? QStringLiteral("download") : QStringLiteral("upload");
    record.name = name;
    record.sourcePath = path;
    record.destinationPath = destination;
    record.status = sftpStatusLabel(status);
    record.bytes = transferred;
    // A job without an end time is recorded with the caller's time.
    record.completedAt = finishedAt.value_or(now);
    record.error = message;
    return record;
}

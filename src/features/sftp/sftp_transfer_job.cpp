#include "features/sftp/sftp_transfer_job.h"

#include <cmath>

QString sftpStatusLabel(SftpTransferStatus status)
{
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

bool sftpStatusEnded(SftpTransferStatus status)
{
    return status == SftpTransferStatus::Done || status == SftpTransferStatus::Failed || status == SftpTransferStatus::Canceled;
}

qint64 SftpTransferJob::bytesPerSecond(const QDateTime &now) const
{
    if (!startedAt)
        return 0;
    const qint64 moved = transferred - startOffset;
    const qint64 micros = startedAt->msecsTo(now) * 1000;
    if (moved <= 0 || micros <= 0)
        return 0;
    return qint64(std::llround(double(moved) / (double(micros) / 1e6)));
}

std::optional<qint64> SftpTransferJob::eta(const QDateTime &now) const
{
    const qint64 rate = bytesPerSecond(now);
    if (!totalBytes || *totalBytes <= 0 || rate <= 0)
        return std::nullopt;
    const qint64 remaining = *totalBytes - transferred;
    if (remaining < 1)
        return 0;
    return (remaining + rate - 1) / rate;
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
    record.completedAt = finishedAt.value_or(now);
    record.error = message;
    return record;
}

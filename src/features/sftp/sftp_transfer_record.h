#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// One ended transfer in the SFTP history, stored as one compact JSON text.
struct SftpTransferRecord {
    QString direction; // "download" or "upload"
    QString name;
    QString sourcePath;
    QString destinationPath;
    QString status; // "Done", "Failed", "Canceled"
    qint64 bytes = 0;
    QDateTime completedAt;
    std::optional<QString> error;

    // Keys in the order direction, name, sourcePath, destinationPath, status, bytes,
    // completedAt, error (only when there is one).
    QString encode() const;
    static std::optional<SftpTransferRecord> tryParse(const QString &text);
};

// The history as the browser shows it: newest first, a blank line between records, each
// "time · status · direction · name · size" (time, status and direction in the user's
// language), then "source -> destination", then the error when there is one;
// "No transfer history yet." without records.
QString sftpHistoryText(const QList<SftpTransferRecord> &records);

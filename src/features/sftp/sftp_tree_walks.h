#pragma once

#include "features/sftp/sftp_rules.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class SftpChannel;

// The running count of a folder-size walk: the walk adds to it, whoever shows it reads
// it (from another thread for a local walk) and may ask it to stop.
struct SftpSizeCount {
    std::atomic<qint64> items{0};
    std::atomic<qint64> bytes{0};
    std::atomic<bool> stop{false};
};

// Every entry that is not a folder counts with its size; skipped names are passed over.
// The remote walk does not follow links (a link counts as itself); the local walk
// follows them and enters each folder once (device and inode), so cycles end. Both stop
// at their next entry once asked to.
QCoro::Task<> sftpWalkRemoteSize(QPointer<SftpChannel> channel, QString path, SftpSkipPatterns skip, std::shared_ptr<SftpSizeCount> count);
void walkLocalSize(const QString &path, const SftpSkipPatterns &skip, SftpSizeCount &count);

// Deletes a remote folder with everything in it, depth first, one request after another;
// links are removed, never followed. `removed` hears the count of entries gone so far
// after each. The first failure stops it (what is gone stays gone).
QCoro::Task<> sftpDeleteRemoteTree(QPointer<SftpChannel> channel, QString path, std::function<void(qint64 removed)> removed);

// Full paths below `folder` (down to 20 levels) whose lower-cased name holds `query`
// (lower-cased already), depth first in the server's order; no new folder is listed once
// 500 paths are found. Links are not followed.
QCoro::Task<QStringList> sftpSearchRemote(QPointer<SftpChannel> channel, QString folder, QString query);

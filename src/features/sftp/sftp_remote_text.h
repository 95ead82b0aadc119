#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

class SftpChannel;

// Writes a whole remote file the way the editor and "Create text file" save: into a
// temporary file beside it, then put in place in one step, so a connection lost midway
// leaves the old file whole. A file that was there keeps its permission bits; links are
// resolved, so the file a link points to is the one replaced. With `touchTimes` both
// times become the moment of saving.
QCoro::Task<> sftpSaveFile(QPointer<SftpChannel> channel, QString path, QByteArray bytes, bool touchTimes);

#pragma once

#include "services/sftp/sftp_connection.h"

#include <qcoro/qcorotask.h>

class QWidget;

// "Verify SFTP Host Key" (or "SFTP Host Key Changed"): the host, the key's type and
// fingerprints; true only for Trust. A click outside does not close it.
QCoro::Task<bool> askSftpHostKey(QWidget *parent, SftpHostKeyQuestion question);
// The dialog's text, line by line.
QString sftpHostKeyText(const SftpHostKeyQuestion &question);

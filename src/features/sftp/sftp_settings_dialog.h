#pragma once

#include "features/sftp/sftp_preferences.h"

#include <QDialog>

class QLineEdit;

// "SFTP Settings": the transfer switches, the link mode, retries, the bandwidth limit in
// KB/s and the skip patterns, edited on a copy. A number field that does not read as an
// integer keeps the last number; Save pulls numbers into range (retries 0-10, KB/s
// 0-1048576).
class SftpSettingsDialog : public QDialog {
    Q_OBJECT
public:
    SftpSettingsDialog(const SftpSettings &settings, QWidget *parent = nullptr);
    // The edited settings, numbers in range.
    SftpSettings edited() const;

private:
    SftpSettings _working;
    qint64 _kilobytes = 0;
};

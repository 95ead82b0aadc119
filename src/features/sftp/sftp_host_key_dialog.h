#pragma once

#include "features/sftp/sftp_connection.h"

#include <QDialog>
#include <qcoro/qcorotask.h>

class QLabel;
class QPushButton;

// The SFTP browser's own host-key question, for its own trust store: "Verify SFTP Host
// Key" for a new key, "SFTP Host Key Changed" (with the previous fingerprint) for a key
// that differs from the stored one. Reject or Trust; closing it rejects. The title names
// the asking tab, the text its host:port: a restored tab may ask while another view is
// in front. It blocks no window, so the main window still closes while it is up.
class SftpHostKeyDialog : public QDialog {
    Q_OBJECT
public:
    explicit SftpHostKeyDialog(const SftpHostKeyQuestion &question, QWidget *parent = nullptr);

    // The lines the dialog shows, joined by line feeds.
    static QString content(const SftpHostKeyQuestion &question);
    QLabel *contentLabel() const { return _content; }
    QPushButton *trustButton() const { return _trust; }
    QPushButton *rejectButton() const { return _reject; }

private:
    QLabel *_content;
    QPushButton *_reject;
    QPushButton *_trust;
};

// Asks over the parent; true only for Trust (false once the parent is gone).
QCoro::Task<bool> askSftpHostKey(QWidget *parent, SftpHostKeyQuestion question);

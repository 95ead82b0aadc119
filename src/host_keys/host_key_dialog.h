#pragma once

#include "host_keys/host_key_trust.h"

#include <QDialog>
#include <qcoro/qcorotask.h>

class QPushButton;

// The question every SSH connection asks about a host key the known-hosts store does
// not trust: "Unknown Host" (Trust & Connect) or, for a key that differs from the
// stored one, "Host Key Changed!" (Connect Anyway on a red button). Nothing is sent
// to the server before the user answers; closing the dialog refuses the key.
class HostKeyDialog : public QDialog {
    Q_OBJECT
public:
    HostKeyDialog(const HostKeyPrompt &prompt, QWidget *parent = nullptr);

    QPushButton *connectButton() const { return _connect; }
    // The fingerprint as the key box shows it: cut to 60 characters and "..." when longer.
    static QString shownFingerprint(const QString &fingerprint);

private:
    QPushButton *_connect;
};

// Asks through a HostKeyDialog over the parent; true when the user chose to connect.
QCoro::Task<bool> askHostKeyTrust(QWidget *parent, HostKeyPrompt prompt);
// A prompter for knownHostsCheck and HostTestService that asks over the parent (and
// refuses once the parent is gone).
HostKeyPrompter hostKeyDialogPrompter(QWidget *parent);

#pragma once

#include "services/host_key_trust.h"

#include <QDialog>

// Asks whether to trust a host key the device does not know, or one that changed
// since it was trusted. Closing it without a choice refuses the key.
class HostKeyWarningDialog : public QDialog {
    Q_OBJECT
public:
    explicit HostKeyWarningDialog(const HostKeyPrompt &prompt, QWidget *parent = nullptr);

    // A fingerprint as the dialog shows it: longer than 60 characters, cut to 60 and "...".
    static QString shownFingerprint(const QString &fingerprint);
};

// The prompter of connections made from this widget: shows the dialog over it and
// answers whether the user chose to connect; false once the widget is gone.
HostKeyPrompter hostKeyWarningPrompter(QWidget *parent);

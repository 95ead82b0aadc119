#pragma once

#include "ssh/ssh_client.h"

#include <QDialog>
#include <QList>

class QLineEdit;
class QPushButton;

// The server's login questions that no saved secret answers (a one-time code, a new
// password for an expired one), one field each, hidden unless the server lets the
// answer show. The server's texts are shown as plain text. Closing it cancels the login.
class LoginPromptDialog : public QDialog {
    Q_OBJECT
public:
    LoginPromptDialog(const SshLoginPrompt &prompt, QWidget *parent = nullptr);

    QList<QLineEdit *> answerEdits() const { return _answers; }
    QPushButton *continueButton() const { return _continue; }
    QStringList answers() const;

private:
    QList<QLineEdit *> _answers;
    QPushButton *_continue;
};

// A prompter for SshClient::connectToHost that asks over the parent, and cancels once
// the parent is gone.
SshClient::LoginPrompter loginDialogPrompter(QWidget *parent);

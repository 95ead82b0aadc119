#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

// Confirms a reset of the account's vault: the red button works only once the user
// has typed RESET.
class VaultResetDialog : public QDialog {
    Q_OBJECT
public:
    explicit VaultResetDialog(QWidget *parent = nullptr);

    QLineEdit *confirmationInput() const { return _input; }
    QPushButton *resetButton() const { return _reset; }
    QPushButton *cancelButton() const { return _cancel; }

private:
    QLineEdit *_input;
    QPushButton *_cancel;
    QPushButton *_reset;
};

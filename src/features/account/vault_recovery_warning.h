#pragma once

#include <QFrame>

class QLabel;

// The red-tinted reminder that a lost master password cannot be recovered.
class VaultRecoveryWarning : public QFrame {
    Q_OBJECT
public:
    explicit VaultRecoveryWarning(QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyColours();

    QLabel *_icon;
    QLabel *_text;
};

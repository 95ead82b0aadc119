#pragma once

#include <QWidget>
#include <qcoro/qcorotask.h>

class CodeEntryRow;
class LabeledInput;
class LoginScreen;
class QCheckBox;
class QPushButton;
class StatusText;

// Finishes a sign-in that asked for a second factor: an authenticator code or a
// saved recovery code.
class TwoFactorForm : public QWidget {
    Q_OBJECT
public:
    explicit TwoFactorForm(LoginScreen &screen);

    void reset();
    // The first code box, or the recovery-code input.
    QWidget *firstField() const;
    // Focuses the first code box once the form is shown.
    void focusCode();
    bool useRecoveryCode() const { return _useRecoveryCode; }

    CodeEntryRow *codeRow() const { return _code; }
    LabeledInput *recoveryInput() const { return _recovery; }
    QCheckBox *recoveryToggle() const { return _toggle; }
    QPushButton *verifyButton() const { return _verify; }
    StatusText *errorText() const { return _error; }

private:
    void setUseRecoveryCode(bool use);
    QCoro::Task<> handleVerifyTwoFactor();
    void render();

    LoginScreen &_screen;
    bool _useRecoveryCode = false;

    CodeEntryRow *_code;
    LabeledInput *_recovery;
    QCheckBox *_toggle;
    StatusText *_error;
    QPushButton *_verify;
    QPushButton *_back;
};

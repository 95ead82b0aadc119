#pragma once

#include <QWidget>
#include <qcoro/qcorotask.h>

class CodeEntryRow;
class LoginScreen;
class QPushButton;
class StatusText;

// Completes a registration with the six-digit code the cloud mailed.
class RegisterCodeForm : public QWidget {
    Q_OBJECT
public:
    explicit RegisterCodeForm(LoginScreen &screen);

    void reset();
    QWidget *firstField() const;
    // Empties the boxes and focuses the first once the form is shown.
    void begin();
    CodeEntryRow *codeRow() const { return _code; }
    QPushButton *verifyButton() const { return _verify; }
    QPushButton *resendLink() const { return _resend; }
    StatusText *errorText() const { return _error; }

private:
    QCoro::Task<> handleVerifyRegistrationCode();
    QCoro::Task<> handleResendRegistrationCode();
    void render();

    LoginScreen &_screen;
    StatusText *_sentTo;
    CodeEntryRow *_code;
    StatusText *_error;
    QPushButton *_verify;
    QPushButton *_resend;
    QPushButton *_back;
};

/*
 * Keeps the progress of a password reset in a few private fields and leaves busy state and errors
 * to the login screen. The handlers change the fields, stage() turns them into a page, and
 * render() displays it, so a new step has to fit into all three.
 */
#pragma once

#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

class CodeEntryRow;
class LabeledInput;
class LoginScreen;
class QPushButton;
class FittingStack;
class StatusText;

// The forgotten-password walk: request an e-mailed code, check it, choose a new
// password, done.
class PasswordResetForm : public QWidget {
    Q_OBJECT
public:
    // The values double as page indexes in _stages, so their order must match the order in which
    // the constructor adds pages.
    enum Stage { Request, EnterCode, NewPassword, Done };

    explicit PasswordResetForm(LoginScreen &screen);

    void reset();
    Stage stage() const;
    // The stage's first field (the button of the last stage).
    QWidget *firstField() const;

    LabeledInput *emailInput() const { return _email; }
    CodeEntryRow *codeRow() const { return _code; }
    LabeledInput *newPasswordInput() const { return _newPassword; }
    LabeledInput *confirmInput() const { return _confirm; }
    QPushButton *sendButton() const { return _send; }
    QPushButton *verifyButton() const { return _verify; }
    QPushButton *changeButton() const { return _change; }
    QPushButton *backToCodeLink() const { return _backToCode; }
    QPushButton *doneButton() const { return _doneBack; }

private:
    void enter();
    QCoro::Task<> handleForgotPassword();
    QCoro::Task<> handleVerifyResetCode();
    QCoro::Task<> handleChangePassword();
    void run(QCoro::Task<> task, const char *operation);
    void render();

    LoginScreen &_screen;
    // Stays true after the code is verified, which lets the form return to the code page.
    bool _resetCodeSent = false;
    bool _passwordChanged = false;
    // Holds a value only between a verified code and the password change.
    std::optional<QString> _resetToken;
    bool _passwordShown = false;

    FittingStack *_stages;
    LabeledInput *_email;
    QPushButton *_send;
    StatusText *_sentTo;
    CodeEntryRow *_code;
    QPushButton *_verify;
    QPushButton *_resend;
    LabeledInput *_newPassword;
    LabeledInput *_confirm;
    QPushButton *_change;
    QPushButton *_backToCode;
    QPushButton *_doneBack;
    QList<StatusText *> _errors;
    // Indexed like Stage, without an entry for Done.
    QList<QPushButton *> _backLinks;
};

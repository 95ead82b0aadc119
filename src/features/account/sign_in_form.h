/*
 * Declares a form widget that signs in with a password or through Google, and can also register.
 * It works against the LoginScreen it is given and keeps two flags of its own: whether a Google
 * sign-in is running and whether the password is shown. The child controls are handed out through
 * plain accessors.
 */
#pragma once

#include <QWidget>
#include <qcoro/qcorotask.h>

class GoogleDesktopOAuthService;
class LabeledInput;
class LoginScreen;
class QLabel;
class QPushButton;
class StatusText;

// The password sign-in and registration form with the Google button.
class SignInForm : public QWidget {
    Q_OBJECT
public:
    explicit SignInForm(LoginScreen &screen);
    // Declared here because _googleService points to a forward-declared type: the unique_ptr can
    // delete it only where GoogleDesktopOAuthService is complete.
    ~SignInForm() override;

    void reset();
    void setEmail(const QString &email);
    bool googleInProgress() const { return _googleInProgress; }
    // The name when registering, else the e-mail, or the password once the e-mail
    // is filled in.
    QWidget *firstField() const;

    LabeledInput *nameInput() const { return _name; }
    LabeledInput *emailInput() const { return _email; }
    LabeledInput *passwordInput() const { return _password; }
    QPushButton *googleButton() const { return _google; }
    QPushButton *submitButton() const { return _submit; }
    QPushButton *switchLink() const { return _switchLink; }
    QPushButton *forgotLink() const { return _forgotLink; }
    QPushButton *ssoLink() const { return _ssoLink; }
    StatusText *errorText() const { return _error; }

private:
    bool isRegister() const;
    void submitFromInput();
    QCoro::Task<> handleSubmit();
    QCoro::Task<> handleGoogleSignIn();
    void render();

    // Held by reference, so the screen has to outlive the form.
    LoginScreen &_screen;
    std::unique_ptr<GoogleDesktopOAuthService> _googleService;
    bool _googleInProgress = false;
    bool _passwordShown = false;

    QPushButton *_google;
    QWidget *_divider;
    LabeledInput *_name;
    LabeledInput *_email;
    LabeledInput *_password;
    StatusText *_error;
    QPushButton *_submit;
    QLabel *_switchPrompt;
    QPushButton *_switchLink;
    QPushButton *_forgotLink;
    QPushButton *_ssoLink;
};

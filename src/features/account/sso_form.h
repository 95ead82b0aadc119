/*
 * Declares the single sign-on widget, which asks for one address and drives an SsoDesktopService
 * of its own, while LoginScreen holds the shared busy and error state.
 */
#pragma once

#include <QWidget>
#include <exception>
#include <qcoro/qcorotask.h>

class LabeledInput;
class LoginScreen;
class QPushButton;
class SsoDesktopService;
class StatusText;

// Company single sign-on by e-mail address.
class SsoForm : public QWidget {
    Q_OBJECT
public:
    explicit SsoForm(LoginScreen &screen);
    // Defined where SsoDesktopService is complete, as the unique_ptr needs, and cancels a sign-in
    // still in progress.
    ~SsoForm() override;

    void reset();
    void setEmail(const QString &email);
    QWidget *firstField() const;
    bool ssoInProgress() const { return _ssoInProgress; }

    LabeledInput *emailInput() const { return _email; }
    QPushButton *ssoButton() const { return _button; }
    StatusText *errorText() const { return _error; }

    // The failure text shown for an SSO failure.
    static QString friendlySsoError(const std::exception &error);

private:
    QCoro::Task<> handleSsoSignIn();
    void render();

    LoginScreen &_screen;
    std::unique_ptr<SsoDesktopService> _ssoService;
    // Set once the address has passed its check; while it is true the button reads as Cancel.
    bool _ssoInProgress = false;

    LabeledInput *_email;
    StatusText *_error;
    QPushButton *_button;
};

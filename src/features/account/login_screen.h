#pragma once

#include "core/notifier.h"
#include "core/task_scope.h"
#include "ui/focus_hold.h"

#include <QVariantMap>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

class AuthHeader;
class AuthNotifier;
class RuntimeConfigNotifier;
class UrlLauncher;
class CardPage;
class PasswordResetForm;
class FittingStack;
class RegisterCodeForm;
class SignInForm;
class SsoForm;
class TwoFactorForm;

enum class LoginMode { Login, Register, RegisterVerify, Forgot, TwoFactor, Sso };

// What the sign-in screen and its forms use.
struct LoginScreenDependencies {
    AuthNotifier &auth;
    RuntimeConfigNotifier &runtimeConfig;
    UrlLauncher &urlLauncher;
    // The e-mail of an SSO sign-in that ended in a password account; the screen
    // takes it once into the password form.
    ValueNotifier<std::optional<QString>> &pendingSsoLoginEmail;
    // The e-mail of the last sign-in (or password reset) of this run; the sign-in
    // form starts with it.
    ValueNotifier<QString> &lastEmail;
};

// Every way into an account on one screen: password sign-in, registration with an
// e-mailed code, the second factor, the password reset, company SSO and Google.
// It switches between them by mode and never navigates elsewhere; the root replaces
// it once a sign-in completes. The forms share the state held here.
class LoginScreen : public QWidget {
    Q_OBJECT
public:
    explicit LoginScreen(LoginScreenDependencies dependencies, QWidget *parent = nullptr);
    ~LoginScreen() override;

    const LoginScreenDependencies &dependencies() const { return _dependencies; }
    AuthNotifier &auth() const { return _dependencies.auth; }

    LoginMode mode() const { return _mode; }
    // Sets the mode and forgets everything the forms hold: inputs, code boxes,
    // errors, progress and the pending challenge; the sign-in form takes the last
    // e-mail again. The focus goes to the new form's first field.
    void switchMode(LoginMode mode);
    // Moves on to the next step of the same flow; the inputs keep their text.
    void continueIn(LoginMode mode);

    bool busy() const { return _busy; }
    // Busy disables the forms' controls; the focus stays where the user was (see
    // FocusHold) and returns there, or to the form's first field, afterwards.
    void setBusy(bool busy);
    // The screen's own error wins over the sign-in state's.
    QString displayedError() const;
    void setScreenError(const std::optional<QString> &error);
    // The user edits what failed: whatever error shows goes.
    void clearShownError();

    // The challenge of a pending second factor; entering it opens the two-factor form.
    void startTwoFactor(const QString &loginChallenge);
    const QString &loginChallenge() const { return _loginChallenge; }

    // What a registration sends with its code (and with a fresh code request).
    struct Registration {
        QString name;
        QString email;
        QString password;
    };
    const Registration &registration() const { return _registration; }
    void setRegistration(Registration registration) { _registration = std::move(registration); }

    // A failure of an operation started here: reported without e-mail, password or
    // code, and shown as the screen error.
    void reportFailure(const std::exception &error, const QString &operation, const QVariantMap &context = {});

    // Runs a form's operation for as long as the screen lives; the operation takes
    // guard() before its first await and stops touching the screen once it says
    // cancelled.
    void start(QCoro::Task<> task, const QString &operationId);
    TaskScope::Guard guard() const { return _tasks.guard(); }

    // The current form's first field (the first empty one of the sign-in form).
    QWidget *firstField() const;
    void focusFirstField();

    static bool emailLooksValid(const QString &email);
    static QVariantMap emailPresence(const QString &email);

    SignInForm *signInForm() const { return _signIn; }
    SsoForm *ssoForm() const { return _sso; }
    RegisterCodeForm *registerCodeForm() const { return _registerCode; }
    TwoFactorForm *twoFactorForm() const { return _twoFactor; }
    PasswordResetForm *passwordResetForm() const { return _reset; }
    QString subtitle() const;

signals:
    // Busy, error, mode or any progress flag changed: the forms re-render.
    void stateChanged();

protected:
    bool focusNextPrevChild(bool next) override;

private:
    void takePendingSsoEmail();
    void render();

    const LoginScreenDependencies _dependencies;
    LoginMode _mode = LoginMode::Login;
    // The form (and stage) the card was last centred for.
    int _centredFor = -1;
    bool _busy = false;
    std::optional<QString> _screenError;
    QString _loginChallenge;
    Registration _registration;

    CardPage *_page;
    AuthHeader *_header;
    FittingStack *_forms;
    SignInForm *_signIn;
    SsoForm *_sso;
    RegisterCodeForm *_registerCode;
    TwoFactorForm *_twoFactor;
    PasswordResetForm *_reset;
    FocusHold _focusHold{*this};
    // Last: its tasks see the screen gone before any other member goes.
    TaskScope _tasks;
};

/*
 * Hosts the sign-in forms in one card and shows the one that matches the current mode. The screen
 * holds what the forms share: mode, busy flag, error and two-factor challenge. A form changes
 * these through the screen's methods, which emit stateChanged; the screen then redraws its
 * subtitle and page, and forms connected to the signal redraw themselves. Changes of the auth
 * notifier arrive by the same signal, so its error is displayed without extra wiring.
 */
#include "screens/login_screen.h"

#include "core/async.h"
#include "core/errors.h"
#include "l10n/app_localizations_ext.h"
#include "providers/auth_provider.h"
#include "screens/login/login_texts.h"
#include "screens/login/password_reset_form.h"
#include "screens/login/register_code_form.h"
#include "screens/login/sign_in_form.h"
#include "screens/login/sso_form.h"
#include "screens/login/two_factor_form.h"
#include "core/error_sink.h"
#include "widgets/common/auth_header.h"
#include "widgets/common/card_page.h"
#include "widgets/common/fitting_stack.h"

#include <QRegularExpression>
#include <QVBoxLayout>

LoginScreen::LoginScreen(LoginScreenDependencies dependencies, QWidget *parent)
    : QWidget(parent), _dependencies(dependencies), _page(new CardPage(400, this)), _header(new AuthHeader(56)),
      _forms(new FittingStack)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_page);
    _page->contentLayout()->addWidget(_header);
    _page->contentLayout()->addSpacing(8);
    _page->contentLayout()->addWidget(_forms);

    // SsoForm already renders from this screen in its constructor, so the dependencies must be in
    // place before the forms are built.
    _signIn = new SignInForm(*this);
    _sso = new SsoForm(*this);
    _registerCode = new RegisterCodeForm(*this);
    _twoFactor = new TwoFactorForm(*this);
    _reset = new PasswordResetForm(*this);
    for (QWidget *form : std::initializer_list<QWidget *>{_signIn, _sso, _registerCode, _twoFactor, _reset})
        _forms->addPage(form);
    connect(&auth(), &Notifier::changed, this, &LoginScreen::stateChanged);
    connect(this, &LoginScreen::stateChanged, this, &LoginScreen::render);
    // Deferred so that the constructor has finished before a waiting address switches the page.
    queueMicrotask(this, [this] { takePendingSsoEmail(); });
    render();
}

LoginScreen::~LoginScreen() = default;

// Starts a mode from scratch: all forms, the error, the busy flag and the challenge are dropped.
// Use continueIn when the next step still needs them.
void LoginScreen::switchMode(LoginMode mode)
{
    _mode = mode;
    _signIn->reset();
    _sso->reset();
    _registerCode->reset();
    _twoFactor->reset();
    _reset->reset();
    _screenError.reset();
    _busy = false;
    _loginChallenge.clear();
    // Clearing the auth error can itself cause a redraw through Notifier::changed, so the screen's
    // own fields are settled first.
    auth().clearError();
    emit stateChanged();
}

void LoginScreen::continueIn(LoginMode mode)
{
    _mode = mode;
    emit stateChanged();
}

void LoginScreen::setBusy(bool busy)
{
    if (_busy == busy)
        return;
    _busy = busy;
    emit stateChanged();
}

QString LoginScreen::displayedError() const
{
    // An error set by a form wins over the auth notifier's; clearing it with nullopt can therefore
    // uncover the notifier's error.
    if (_screenError)
        return *_screenError;
    return auth().state().error.value_or(QString());
}

void LoginScreen::setScreenError(const std::optional<QString> &error)
{
    _screenError = error;
    emit stateChanged();
}

void LoginScreen::startTwoFactor(const QString &loginChallenge)
{
    _loginChallenge = loginChallenge;
    _twoFactor->reset();
    _screenError.reset();
    // switchMode would clear the challenge just stored, so the mode is changed with continueIn.
    // The code field is focused afterwards, once its page has been selected.
    continueIn(LoginMode::TwoFactor);
    _twoFactor->focusCode();
}

void LoginScreen::reportFailure(const std::exception &error, const QString &operation, const QVariantMap &context)
{
    ::reportFailure(error, QStringLiteral("auth"), operation, context);
    setScreenError(errorMessage(error));
}

QVariantMap LoginScreen::emailPresence(const QString &email)
{
    return {{QStringLiteral("email_present"), !email.trimmed().isEmpty()}};
}

bool LoginScreen::emailLooksValid(const QString &email)
{
    static const QRegularExpression pattern(QStringLiteral(R"(^[^\s@]+@[^\s@]+\.[^\s@]+$)"));
    const QString trimmed = email.trimmed();
    return !trimmed.isEmpty() && pattern.match(trimmed).hasMatch();
}

void LoginScreen::takePendingSsoEmail()
{
    auto &pending = _dependencies.pendingSsoLoginEmail;
    const QString email = pending.state().value_or(QString());
    if (email.isEmpty())
        return;
    // The address is taken once; emptying the holder keeps a later sign-in screen from jumping to
    // SSO again.
    pending.set(std::nullopt);
    // The mode is set directly because switchMode resets the SSO form and would leave its email
    // empty.
    _mode = LoginMode::Sso;
    _sso->setEmail(email);
    _screenError.reset();
    emit stateChanged();
}

QString LoginScreen::subtitle() const
{
    switch (_mode) {
    case LoginMode::Forgot:
        return l10n().resetPassword();
    case LoginMode::TwoFactor:
        return login_texts::twoFactorSubtitle();
    case LoginMode::Sso:
        return login_texts::ssoSubtitle();
    case LoginMode::Register:
    case LoginMode::RegisterVerify:
        return l10n().createYourAccount();
    case LoginMode::Login:
        break;
    }
    return l10n().signInToAccount();
}

void LoginScreen::render()
{
    _header->setSubtitle(subtitle());
    switch (_mode) {
    // Login and registration share one form; only the subtitle chosen here differs.
    case LoginMode::Login:
    case LoginMode::Register:
        _forms->setCurrentWidget(_signIn);
        break;
    case LoginMode::RegisterVerify:
        _forms->setCurrentWidget(_registerCode);
        break;
    case LoginMode::Forgot:
        _forms->setCurrentWidget(_reset);
        break;
    case LoginMode::TwoFactor:
        _forms->setCurrentWidget(_twoFactor);
        break;
    case LoginMode::Sso:
        _forms->setCurrentWidget(_sso);
        break;
    }
}

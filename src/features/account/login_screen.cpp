/*
 * Runs the account screen as a state machine: _mode decides which of five forms is showing, which
 * field takes the focus and what the header's subtitle says. Setters such as setBusy,
 * setScreenError and continueIn change the shared state and emit stateChanged, which leads to
 * render; changes of the auth notifier arrive over the same signal. State therefore has to be
 * complete before the signal goes out, and the focus moves after it, once the right form is
 * current.
 */
#include "features/account/login_screen.h"

#include "core/async.h"
#include "l10n/failure_text.h"
#include "l10n/localization_scope.h"
#include "session/auth_notifier.h"
#include "features/account/password_reset_form.h"
#include "features/account/register_code_form.h"
#include "features/account/sign_in_form.h"
#include "features/account/sso_form.h"
#include "features/account/two_factor_form.h"
#include "core/error_sink.h"
#include "features/account/auth_header.h"
#include "ui/card_page.h"
#include "ui/fitting_stack.h"

#include <QRegularExpression>
#include <QVBoxLayout>

LoginScreen::LoginScreen(LoginScreenDependencies dependencies, QWidget *parent)
    : QWidget(parent), _dependencies(dependencies), _page(new CardPage(400, this)), _header(new AuthHeader(48)),
      _forms(new FittingStack)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_page);
    _page->contentLayout()->addWidget(_header);
    _page->contentLayout()->addSpacing(4);
    _page->contentLayout()->addWidget(_forms);

    _signIn = new SignInForm(*this);
    _sso = new SsoForm(*this);
    _registerCode = new RegisterCodeForm(*this);
    _twoFactor = new TwoFactorForm(*this);
    _reset = new PasswordResetForm(*this);
    for (QWidget *form : std::initializer_list<QWidget *>{_signIn, _sso, _registerCode, _twoFactor, _reset})
        _forms->addPage(form);
    _signIn->setEmail(_dependencies.lastEmail.state());
    connect(&auth(), &Notifier::changed, this, &LoginScreen::stateChanged);
    connect(this, &LoginScreen::stateChanged, this, &LoginScreen::render);
    // The pending e-mail goes first because it can change the mode to Sso, and focusFirstField
    // picks its field by mode.
    queueMicrotask(this, [this] {
        takePendingSsoEmail();
        focusFirstField();
    });
    followLocale(this, [this] { render(); });
}

LoginScreen::~LoginScreen() = default;

void LoginScreen::switchMode(LoginMode mode)
{
    _mode = mode;
    _signIn->reset();
    _sso->reset();
    _registerCode->reset();
    _twoFactor->reset();
    _reset->reset();
    if (mode == LoginMode::Login)
        _signIn->setEmail(_dependencies.lastEmail.state());
    _screenError.reset();
    // Written directly, since setBusy(false) would emit stateChanged halfway through the reset and
    // hand the focus to a field before the mode switch is finished.
    _busy = false;
    _focusHold.release(nullptr);
    _loginChallenge.clear();
    auth().clearError();
    emit stateChanged();
    focusFirstField();
}

// Busy, the screen error and the challenge stay as they are; a caller that wants one gone clears
// it first, as startTwoFactor does with the error.
void LoginScreen::continueIn(LoginMode mode)
{
    _mode = mode;
    emit stateChanged();
}

// The hold starts before the signal because Qt moves the focus off a control as it is disabled,
// and ends after it, when the controls can take focus again. Repeated values return early, so hold
// and release stay paired.
void LoginScreen::setBusy(bool busy)
{
    if (_busy == busy)
        return;
    _busy = busy;
    if (busy)
        _focusHold.hold();
    emit stateChanged();
    if (!busy)
        _focusHold.release(firstField());
}

// Qt also calls this when the focused widget is disabled, passing it up from child to parent;
// returning true tells it the move is dealt with.
bool LoginScreen::focusNextPrevChild(bool next)
{
    if (_focusHold.claim())
        return true;
    return QWidget::focusNextPrevChild(next);
}

QString LoginScreen::displayedError() const
{
    // A set but empty screen error still wins and hides the auth state's error.
    if (_screenError)
        return *_screenError;
    return auth().state().error.value_or(QString());
}

void LoginScreen::setScreenError(const std::optional<QString> &error)
{
    _screenError = error;
    emit stateChanged();
}

void LoginScreen::clearShownError()
{
    if (displayedError().isEmpty())
        return;
    // Both sources are cleared, as dropping only the screen error could uncover an older one from
    // the auth state.
    _screenError.reset();
    auth().clearError();
    emit stateChanged();
}

void LoginScreen::startTwoFactor(const QString &loginChallenge)
{
    _loginChallenge = loginChallenge;
    _twoFactor->reset();
    _screenError.reset();
    continueIn(LoginMode::TwoFactor);
    _twoFactor->focusCode();
}

// The leading :: reaches the global function, which this member's name would otherwise hide.
void LoginScreen::reportFailure(const std::exception &error, const QString &operation, const QVariantMap &context)
{
    ::reportFailure(error, QStringLiteral("auth"), operation, context);
    setScreenError(failureText(error));
}

void LoginScreen::start(QCoro::Task<> task, const QString &operationId)
{
    _tasks.start(std::move(task), QStringLiteral("auth"), operationId);
}

QWidget *LoginScreen::firstField() const
{
    switch (_mode) {
    case LoginMode::Login:
    case LoginMode::Register:
        return _signIn->firstField();
    case LoginMode::RegisterVerify:
        return _registerCode->firstField();
    case LoginMode::Forgot:
        return _reset->firstField();
    case LoginMode::TwoFactor:
        return _twoFactor->firstField();
    case LoginMode::Sso:
        return _sso->firstField();
    }
    return nullptr;
}

void LoginScreen::focusFirstField()
{
    if (QWidget *field = firstField())
        field->setFocus(Qt::OtherFocusReason);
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
    // Emptied before use, so the e-mail is taken only once. The mode is then set directly, because
    // switchMode would also reset every form.
    pending.set(std::nullopt);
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
        return l10n().enterYourTwoFactorCode();
    case LoginMode::Sso:
        return l10n().loginWithSso();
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
    QWidget *form = _signIn;
    switch (_mode) {
    case LoginMode::Login:
    case LoginMode::Register:
        break;
    case LoginMode::RegisterVerify:
        form = _registerCode;
        break;
    case LoginMode::Forgot:
        form = _reset;
        break;
    case LoginMode::TwoFactor:
        form = _twoFactor;
        break;
    case LoginMode::Sso:
        form = _sso;
        break;
    }
    // Another form or stage is another card: centred afresh. Within one the card
    // only grows downwards, so an error line never moves what the user looks at.
    const int centreFor = int(_mode) * 8 + (_mode == LoginMode::Forgot ? int(_reset->stage()) : 0);
    // The factor 8 keeps modes apart while stages stay below 8: Forgot is 3, so its keys start at
    // 24, and TwoFactor has 32. The initial -1 equals no mode's key, so the first render
    // recentres.
    if (centreFor != _centredFor)
        _page->recentre();
    _centredFor = centreFor;
    _forms->setCurrentWidget(form);
}

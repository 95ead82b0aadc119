/*
 * Serves as both the sign-in and the registration form, with the login screen's mode deciding
 * which. Submitting either logs in or requests a registration code, then stores the data in the
 * screen and moves on to the code form. Google sign-in runs beside this with its own flag,
 * _googleInProgress, because its button must stay usable to cancel. Both paths can turn into a
 * two-factor step. Other shared state, busy and error, sits in the screen, and render() combines
 * it all.
 */
#include "features/account/sign_in_form.h"

#include "config/app_config.h"
#include "l10n/localization_scope.h"
#include "session/auth_notifier.h"
#include "cloud/runtime_config_notifier.h"
#include "features/account/register_code_form.h"
#include "features/account/login_screen.h"
#include "session/google_desktop_oauth_service.h"
#include "ui/labeled_input.h"
#include "ui/or_divider.h"
#include "ui/plain_label.h"
#include "ui/status_text.h"
#include "ui/text_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The Google mark: a bold "G" in Google blue.
QIcon googleMark()
{
    // 36 device pixels at a ratio of 2 make 18 logical ones, which is why the text below is
    // centred in an 18 by 18 rectangle. The ratio has to be set before the painter starts.
    QPixmap pixmap(QSize(36, 36));
    pixmap.fill(Qt::transparent);
    pixmap.setDevicePixelRatio(2.0);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font;
    font.setPixelSize(16);
    font.setWeight(QFont::Black);
    painter.setFont(font);
    painter.setPen(QColor(0x42, 0x85, 0xF4));
    painter.drawText(QRectF(0, 0, 18, 18), Qt::AlignCenter, QStringLiteral("G"));
    return QIcon(pixmap);
}

} // namespace

SignInForm::SignInForm(LoginScreen &screen)
    : _screen(screen), _googleService(std::make_unique<GoogleDesktopOAuthService>(screen.dependencies().urlLauncher, AppConfig::googleAuthUrl())),
      _google(makeOutlinedButton()), _divider(new OrDivider), _name(new LabeledInput),
      _email(new LabeledInput), _password(new LabeledInput), _error(new StatusText(StatusText::Error)),
      _submit(new QPushButton), _switchPrompt(new QLabel), _switchLink(makeTextButton()),
      _forgotLink(makeTextButton()), _ssoLink(makeTextButton())
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    _google->setObjectName(QStringLiteral("googleButton"));
    _google->setIcon(googleMark());
    // No busy test here: during a Google sign-in a click has to get through, as it then means
    // cancel.
    connect(_google, &QPushButton::clicked, this,
            [this] { _screen.start(handleGoogleSignIn(), QStringLiteral("loginScreen.googleSignIn")); });
    layout->addWidget(_google);
    layout->addWidget(_divider);

    _email->edit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    _password->makeSecret();
    connect(_password, &LabeledInput::revealRequested, this, [this] {
        _passwordShown = !_passwordShown;
        render();
    });
    // The order of this list is also the order of the inputs on the form.
    for (LabeledInput *input : {_name, _email, _password}) {
        connect(input, &LabeledInput::submitted, this, &SignInForm::submitFromInput);
        layout->addWidget(input);
    }
    layout->addWidget(_error);

    _submit->setObjectName(QStringLiteral("signInSubmit"));
    _submit->setMinimumHeight(40);
    connect(_submit, &QPushButton::clicked, this,
            [this] { _screen.start(handleSubmit(), QStringLiteral("loginScreen.login")); });
    layout->addWidget(_submit);

    // The links close together, so the form fits a small window.
    auto *links = new QVBoxLayout;
    links->setSpacing(2);
    auto *switchRow = new QHBoxLayout;
    switchRow->setSpacing(2);
    switchRow->addStretch(1);
    switchRow->addWidget(_switchPrompt);
    switchRow->addWidget(_switchLink);
    switchRow->addStretch(1);
    links->addLayout(switchRow);
    connect(_switchLink, &QPushButton::clicked, this, [this] {
        _screen.switchMode(isRegister() ? LoginMode::Login : LoginMode::Register);
    });
    links->addWidget(_forgotLink, 0, Qt::AlignHCenter);
    links->addWidget(_ssoLink, 0, Qt::AlignHCenter);
    layout->addLayout(links);
    connect(_forgotLink, &QPushButton::clicked, this, [this] { _screen.switchMode(LoginMode::Forgot); });
    connect(_ssoLink, &QPushButton::clicked, this, [this] { _screen.switchMode(LoginMode::Sso); });

    connect(&_screen, &LoginScreen::stateChanged, this, &SignInForm::render);
    // The Google button depends on the runtime configuration, which can finish loading after the
    // form is built.
    connect(&_screen.dependencies().runtimeConfig, &Notifier::changed, this, &SignInForm::render);
    followLocale(this, [this] {
        _name->setLabel(l10n().name());
        _name->setHint(l10n().yourName());
        _email->setLabel(l10n().email());
        _email->setHint(l10n().emailPlaceholder());
        _password->setLabel(l10n().password());
        _password->setHint(l10n().enterPassword());
        _forgotLink->setText(plainLabel(l10n().forgotPassword()));
        _ssoLink->setText(plainLabel(l10n().useSsoInstead()));
        render();
    });
}

// Ends a sign-in that is still waiting while the service, which this form owns, is still alive.
SignInForm::~SignInForm()
{
    if (_googleInProgress)
        _googleService->cancel();
}

bool SignInForm::isRegister() const
{
    return _screen.mode() == LoginMode::Register;
}

void SignInForm::reset()
{
    _name->clear();
    _email->clear();
    _password->clear();
    _googleInProgress = false;
    _passwordShown = false;
}

void SignInForm::setEmail(const QString &email)
{
    _email->setText(email);
}

// Picks the first input that still needs typing: the name when registering, the password when an
// address is already filled in through setEmail(), else the address.
QWidget *SignInForm::firstField() const
{
    if (isRegister())
        return _name->edit();
    if (!_email->text().isEmpty())
        return _password->edit();
    return _email->edit();
}

// Enter bypasses the disabled submit button, so the conditions under which render() disables it
// are tested again here.
void SignInForm::submitFromInput()
{
    if (_screen.busy() || _googleInProgress)
        return;
    _screen.start(handleSubmit(), QStringLiteral("loginScreen.login"));
}

// Checks the address first, then, only when registering, the name and the password length, and
// reports the first problem found. Each branch falls through to the end, where busy is cleared.
QCoro::Task<> SignInForm::handleSubmit()
{
    if (_screen.busy())
        co_return;
    const TaskScope::Guard guard = _screen.guard();
    // Mode and inputs are read once before the await, so later edits or a mode change do not
    // affect the running request.
    const bool registering = isRegister();
    const QString email = _email->text();
    const QString password = _password->text();
    _screen.setBusy(true);
    _screen.setScreenError(std::nullopt);

    if (!LoginScreen::emailLooksValid(email)) {
        _screen.setScreenError(l10n().pleaseEnterValidEmail());
    } else if (registering && _name->text().trimmed().isEmpty()) {
        _screen.setScreenError(l10n().pleaseEnterName());
    } else if (registering && password.size() < 6) {
        // The length rule applies to new passwords only; at login a shorter one is sent as typed
        // and the service decides.
        _screen.setScreenError(l10n().passwordMin6());
    } else if (registering) {
        // Name and address are trimmed, the password is not, because spaces may be part of it. The
        // same values are stored for the code form, which sends them again.
        const LoginScreen::Registration registration{_name->text().trimmed(), email.trimmed(), password};
        try {
            co_await guard(_screen.auth().requestRegistrationCode(registration.name, registration.email,
                                                             registration.password));
            // Stored before the switch, since the code form reads the address and the credentials
            // from the screen. begin() comes last, when that form is the one in use.
            _screen.setRegistration(registration);
            _screen.continueIn(LoginMode::RegisterVerify);
            _screen.registerCodeForm()->begin();
        } catch (const std::exception &error) {
            if (!guard.cancelled()) {
                QVariantMap context = LoginScreen::emailPresence(email);
                context.insert(QLatin1String("mode"), QLatin1String("register"));
                _screen.reportFailure(error, QLatin1String("loginScreen.requestRegistrationCode"), context);
            }
        }
    } else {
        try {
            co_await guard(_screen.auth().login(email, password));
        } catch (const TwoFactorRequired &challenge) {
            // Asking for a second factor is a next step, not a failure. Handlers are tried in
            // order, so this one stands before the general one.
            if (!guard.cancelled()) {
                // The password has done its work, so it does not stay in the input behind the
                // two-factor step.
                _password->clear();
                _screen.startTwoFactor(challenge.loginChallenge());
            }
        } catch (const std::exception &error) {
            if (!guard.cancelled()) {
                QVariantMap context = LoginScreen::emailPresence(email);
                context.insert(QLatin1String("mode"), QLatin1String("login"));
                _screen.reportFailure(error, QLatin1String("loginScreen.login"), context);
            }
        }
    }
    _screen.setBusy(false);
}

QCoro::Task<> SignInForm::handleGoogleSignIn()
{
    // A second click while the first sign-in is pending cancels it. Only the service is told; the
    // first coroutine resets the flag and busy when its await ends.
    if (_googleInProgress) {
        _googleService->cancel();
        co_return;
    }
    // A missing id and one made only of spaces both end up empty, and are reported before busy or
    // the flag is set.
    const QString clientId =
        _screen.dependencies().runtimeConfig.state().desktopClientId.value_or(QString()).trimmed();
    if (clientId.isEmpty()) {
        _screen.setScreenError(l10n().googleDesktopNotConfigured());
        co_return;
    }
    const TaskScope::Guard guard = _screen.guard();
    _googleInProgress = true;
    // Busy first: it keeps the focus of the input being disabled in place.
    _screen.setBusy(true);
    _screen.setScreenError(std::nullopt);

    try {
        co_await guard(_screen.auth().loginWithGoogle(clientId, *_googleService));
    } catch (const TwoFactorRequired &challenge) {
        if (!guard.cancelled())
            _screen.startTwoFactor(challenge.loginChallenge());
    } catch (const GoogleDesktopOAuthCancelled &) {
        // Cancelling is the user's own choice, so it leaves no error behind.
        if (!guard.cancelled())
            _screen.setScreenError(std::nullopt);
    } catch (const std::exception &error) {
        _screen.reportFailure(error, QLatin1String("loginScreen.googleSignIn"));
    }
    // Cleared before busy, so that a render caused by the busy change already sees the finished
    // state.
    _googleInProgress = false;
    _screen.setBusy(false);
    // _googleInProgress is not part of the screen's state, so this form renders itself after
    // changing it.
    render();
}

void SignInForm::render()
{
    const bool registering = isRegister();
    const bool busy = _screen.busy();
    const bool configLoading = _screen.dependencies().runtimeConfig.state().loading;

    _google->setText(plainLabel(_googleInProgress ? l10n().cancelGoogleSignIn()
                                : registering     ? l10n().signUpWithGoogle()
                                                  : l10n().signInWithGoogle()));
    // While Google sign-in runs, busy is true as well, yet the button stays enabled to offer
    // cancel. During a password login busy is true and the flag false, so it is disabled.
    _google->setEnabled(_googleInProgress || (!busy && !configLoading));

    _name->setVisible(registering);
    // The inputs are disabled for Google sign-in only. They stay enabled during a password login,
    // which is why submitFromInput() has to check busy.
    for (LabeledInput *input : {_name, _email, _password})
        input->setEnabled(!_googleInProgress);
    _password->setRevealed(_passwordShown);
    _password->setRevealEnabled(!_googleInProgress);

    _error->setText(_screen.displayedError());
    // Busy takes precedence over the mode, so both kinds of submit show the same waiting text.
    _submit->setText(plainLabel(busy ? l10n().pleaseWait() : registering ? l10n().createAccount() : l10n().signIn()));
    _submit->setEnabled(!busy && !_googleInProgress);

    _switchPrompt->setText(registering ? l10n().alreadyHaveAccount() : l10n().dontHaveAccount());
    _switchLink->setText(plainLabel(registering ? l10n().signIn() : l10n().register_()));
    // Password recovery and SSO are offered only for signing in, and hiding their links also
    // shortens the registration form, which has the extra name input.
    _forgotLink->setVisible(!registering);
    _ssoLink->setVisible(!registering);
}

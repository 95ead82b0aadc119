/*
 * Runs single sign-on from an e-mail address, with one button that both starts and cancels it. The
 * handlers pass handleSsoSignIn to the screen, which starts it; the coroutine marks itself in
 * progress, sets the shared busy flag, awaits the login and turns its outcome into two-factor
 * entry, silence or an error text. Busy state and error live in the screen, and its stateChanged
 * signal calls render to redraw the controls from them.
 */
#include "features/account/sso_form.h"

#include "core/errors.h"
#include "l10n/failure_text.h"
#include "l10n/localization_scope.h"
#include "session/auth_notifier.h"
#include "features/account/login_screen.h"
#include "core/error_sink.h"
#include "session/sso_desktop_service.h"
#include "ui/labeled_input.h"
#include "ui/plain_label.h"
#include "ui/status_text.h"
#include "ui/text_button.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

SsoForm::SsoForm(LoginScreen &screen)
    : _screen(screen), _ssoService(std::make_unique<SsoDesktopService>(screen.dependencies().urlLauncher)),
      _email(new LabeledInput), _error(new StatusText(StatusText::Error)), _button(new QPushButton)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    _email->edit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    // Submitting from the input must not cancel: the coroutine treats a call during a running
    // sign-in as a cancel request, so this path checks both flags first, while the button's click
    // goes straight through.
    connect(_email, &LabeledInput::submitted, this, [this] {
        if (!_screen.busy() && !_ssoInProgress)
            _screen.start(handleSsoSignIn(), QStringLiteral("loginScreen.ssoSignIn"));
    });
    layout->addWidget(_email);
    layout->addWidget(_error);
    _button->setObjectName(QStringLiteral("ssoButton"));
    _button->setMinimumHeight(40);
    connect(_button, &QPushButton::clicked, this,
            [this] { _screen.start(handleSsoSignIn(), QStringLiteral("loginScreen.ssoSignIn")); });
    layout->addWidget(_button);
    QPushButton *back = makeTextButton();
    connect(back, &QPushButton::clicked, this, [this] { _screen.switchMode(LoginMode::Login); });
    layout->addWidget(back, 0, Qt::AlignHCenter);

    connect(&_screen, &LoginScreen::stateChanged, this, &SsoForm::render);
    followLocale(this, [this, back] {
        _email->setLabel(l10n().email());
        _email->setHint(l10n().emailPlaceholder());
        back->setText(plainLabel(l10n().usePasswordInstead()));
        render();
    });
}

SsoForm::~SsoForm()
{
    if (_ssoInProgress)
        _ssoService->cancel();
}

void SsoForm::reset()
{
    _email->clear();
    _ssoInProgress = false;
}

void SsoForm::setEmail(const QString &email)
{
    _email->setText(email);
}

QWidget *SsoForm::firstField() const
{
    return _email->edit();
}

QString SsoForm::friendlySsoError(const std::exception &error)
{
    // Lower-cased first, so the markers below match in any letter case and must themselves be
    // written in lower case.
    const QString lower = errorMessage(error).toLower();
    if (lower.contains(QLatin1String("personal plan will be canceled"))
        || lower.contains(QLatin1String("sso_conversion_required")))
        return l10n().ssoConversionHint();
    return failureText(error);
}

QCoro::Task<> SsoForm::handleSsoSignIn()
{
    // A call during a running sign-in is the button used as Cancel. It just asks the service to
    // stop; the flags are left to the first run, which clears them on its way out.
    if (_ssoInProgress) {
        _ssoService->cancel();
        co_return;
    }
    const QString email = _email->text();
    // Checked before any flag is set, so this early return has nothing to undo.
    if (!LoginScreen::emailLooksValid(email)) {
        _screen.setScreenError(l10n().pleaseEnterValidEmail());
        co_return;
    }
    const TaskScope::Guard guard = _screen.guard();
    _ssoInProgress = true;
    // Busy first: it keeps the focus of the input being disabled in place.
    _screen.setBusy(true);
    _screen.setScreenError(std::nullopt);

    // Handlers are tried in order, so the two specific outcomes stand before std::exception. A
    // cancelled sign-in clears the error instead of showing one.
    try {
        co_await guard(_screen.auth().loginWithSso(email, *_ssoService));
    } catch (const TwoFactorRequired &challenge) {
        if (!guard.cancelled())
            _screen.startTwoFactor(challenge.loginChallenge());
    } catch (const SsoDesktopCancelled &) {
        if (!guard.cancelled())
            _screen.setScreenError(std::nullopt);
    } catch (const std::exception &error) {
        if (!guard.cancelled()) {
            reportFailure(error, QStringLiteral("auth"), QStringLiteral("loginScreen.ssoSignIn"));
            _screen.setScreenError(friendlySsoError(error));
        }
    }
    _ssoInProgress = false;
    _screen.setBusy(false);
    render();
}

void SsoForm::render()
{
    _email->setEnabled(!_ssoInProgress);
    _error->setText(_screen.displayedError());
    _button->setText(plainLabel(_ssoInProgress ? l10n().cancelSsoSignIn() : l10n().loginWithSso()));
    // The screen is busy during SSO too, yet the button has to stay enabled as the way to cancel.
    // It is disabled when other work keeps the screen busy.
    _button->setEnabled(_ssoInProgress || !_screen.busy());
}

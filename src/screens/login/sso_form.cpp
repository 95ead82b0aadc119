/*
 * Runs the SSO page of the sign-in screen: one email field and one button that both starts and
 * cancels the attempt. The sign-in itself goes through the auth notifier, which drives the SSO
 * service owned by this form. Errors, the busy flag and the two-factor step belong to LoginScreen;
 * the form writes them there and redraws from its stateChanged signal. Only _ssoInProgress is kept
 * here, and it decides what the button means.
 */
#include "screens/login/sso_form.h"

#include "core/async.h"
#include "core/errors.h"
#include "l10n/app_localizations_ext.h"
#include "providers/auth_provider.h"
#include "screens/login/login_texts.h"
#include "screens/login_screen.h"
#include "core/error_sink.h"
#include "services/sso_sign_in_service.h"
#include "widgets/common/labeled_input.h"
#include "widgets/common/status_text.h"
#include "widgets/common/text_button.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

SsoForm::SsoForm(LoginScreen &screen)
    : _screen(screen), _ssoService(std::make_unique<SsoDesktopService>(screen.dependencies().urlLauncher)),
      _email(new LabeledInput), _error(new StatusText(StatusText::Error)), _button(new QPushButton)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    _email->setLabel(l10n().email());
    _email->setHint(l10n().emailPlaceholder());
    _email->edit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    // handleSsoSignIn treats a call during a running attempt as a cancel, so submitting the field
    // is checked first; only the button may cancel.
    connect(_email, &LabeledInput::submitted, this, [this] {
        if (!_screen.busy() && !_ssoInProgress)
            detach(handleSsoSignIn(), QStringLiteral("auth"), QStringLiteral("loginScreen.ssoSignIn"));
    });
    layout->addWidget(_email);
    layout->addWidget(_error);
    _button->setObjectName(QStringLiteral("ssoButton"));
    _button->setMinimumHeight(40);
    connect(_button, &QPushButton::clicked, this, [this] {
        detach(handleSsoSignIn(), QStringLiteral("auth"), QStringLiteral("loginScreen.ssoSignIn"));
    });
    layout->addWidget(_button);
    QPushButton *back = makeTextButton(login_texts::usePasswordInstead());
    connect(back, &QPushButton::clicked, this, [this] { _screen.switchMode(LoginMode::Login); });
    layout->addWidget(back, 0, Qt::AlignHCenter);

    connect(&_screen, &LoginScreen::stateChanged, this, &SsoForm::render);
    render();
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

QString SsoForm::friendlySsoError(const QString &failureText)
{
    const QString lower = failureText.toLower();
    // The match is made on a lower-case copy, so the case of the server's wording doesn't matter.
    if (lower.contains(QLatin1String("personal plan will be canceled"))
        || lower.contains(QLatin1String("sso_conversion_required")))
        return login_texts::ssoConversionHint();
    QString text = failureText;
    const qsizetype prefix = text.indexOf(QLatin1String("Exception: "));
    // Cuts the 11 characters of the first "Exception: ", so "Exception: No network" becomes "No
    // network". Text without it is returned unchanged.
    if (prefix >= 0)
        text.remove(prefix, 11);
    return text;
}

QCoro::Task<> SsoForm::handleSsoSignIn()
{
    if (_ssoInProgress) {
        _ssoService->cancel();
        co_return;
    }
    const QString email = _email->text();
    if (!LoginScreen::emailLooksValid(email)) {
        _screen.setScreenError(l10n().pleaseEnterValidEmail());
        co_return;
    }
    // Set before the two screen calls below, because each can emit stateChanged and render() must
    // already show the cancel label.
    _ssoInProgress = true;
    _screen.setScreenError(std::nullopt);
    _screen.setBusy(true);

    // The form may be destroyed while the sign-in is suspended, so every use of a member after the
    // await first checks this pointer.
    QPointer<SsoForm> self(this);
    try {
        co_await _screen.auth().loginWithSso(email, *_ssoService);
    } catch (const TwoFactorRequired &challenge) {
        if (self)
            _screen.startTwoFactor(challenge.loginChallenge());
    } catch (const SsoDesktopCancelled &) {
        if (self)
            _screen.setScreenError(std::nullopt);
    } catch (const std::exception &error) {
        if (self) {
            reportFailure(error, QStringLiteral("auth"), QStringLiteral("loginScreen.ssoSignIn"));
            _screen.setScreenError(friendlySsoError(errorMessage(error)));
        }
    }
    if (!self)
        co_return;
    // Cleared before setBusy, whose signal redraws the form from this flag.
    _ssoInProgress = false;
    _screen.setBusy(false);
    // setBusy emits nothing if switchMode has already cleared the busy flag, so the button is
    // redrawn here in any case.
    render();
}

void SsoForm::render()
{
    _email->setEnabled(!_ssoInProgress);
    _error->setText(_screen.displayedError());
    _button->setText(_ssoInProgress ? login_texts::cancelSso() : login_texts::ssoButton());
    // During an attempt the screen is busy too, yet the button must stay clickable to cancel it.
    _button->setEnabled(_ssoInProgress || !_screen.busy());
}

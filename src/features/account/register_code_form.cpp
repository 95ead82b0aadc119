/*
 * Asks for the mailed code and finishes a registration that the sign-in form began. Name, address
 * and password are not kept here but read from the login screen's registration(), which must be
 * set before this form is used. Verifying sends them again together with the code; resending
 * requests a new code with the same data. Busy state and errors live in the screen, and its
 * stateChanged signal triggers render().
 */
#include "features/account/register_code_form.h"

#include "core/async.h"
#include "l10n/localization_scope.h"
#include "session/auth_notifier.h"
#include "features/account/login_screen.h"
#include "features/account/code_entry_row.h"
#include "ui/plain_label.h"
#include "ui/status_text.h"
#include "ui/text_button.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

RegisterCodeForm::RegisterCodeForm(LoginScreen &screen)
    : _screen(screen), _sentTo(new StatusText(StatusText::Note)), _code(new CodeEntryRow),
      _error(new StatusText(StatusText::Error)), _verify(new QPushButton),
      _resend(makeTextButton()), _back(makeTextButton())
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    layout->addWidget(_sentTo);
    layout->addWidget(_code);
    layout->addWidget(_error);
    _verify->setObjectName(QStringLiteral("verifyRegistration"));
    _verify->setMinimumHeight(40);
    layout->addWidget(_verify);
    layout->addWidget(_resend, 0, Qt::AlignHCenter);
    layout->addWidget(_back, 0, Qt::AlignHCenter);

    // Shared by the button and the code row. The row's signal is not stopped by a disabled button,
    // so the busy test keeps a second request from starting.
    const auto verify = [this] {
        if (!_screen.busy())
            _screen.start(handleVerifyRegistrationCode(), QStringLiteral("loginScreen.verifyRegistrationCode"));
    };
    connect(_code, &CodeEntryRow::submitted, this, verify);
    // An old error disappears as soon as the user edits the code.
    connect(_code, &CodeEntryRow::edited, &_screen, &LoginScreen::clearShownError);
    connect(_verify, &QPushButton::clicked, this, verify);
    connect(_resend, &QPushButton::clicked, this, [this] {
        _screen.start(handleResendRegistrationCode(), QStringLiteral("loginScreen.resendRegistrationCode"));
    });
    connect(_back, &QPushButton::clicked, this, [this] { _screen.switchMode(LoginMode::Login); });
    connect(&_screen, &LoginScreen::stateChanged, this, &RegisterCodeForm::render);
    followLocale(this, [this] {
        _resend->setText(plainLabel(l10n().sendNewCode()));
        _back->setText(plainLabel(l10n().backToSignIn()));
        render();
    });
}

// Empties only the boxes; the pending registration belongs to the screen and is not touched.
void RegisterCodeForm::reset()
{
    _code->clear();
}

QWidget *RegisterCodeForm::firstField() const
{
    return _code->box(0);
}

void RegisterCodeForm::begin()
{
    _code->clear();
    // Queued, because callers reach this while the screen is still busy and the row disabled. They
    // clear busy right after, before the focus call has its turn.
    queueMicrotask(_code, [code = _code] { code->focusFirst(); });
}

QCoro::Task<> RegisterCodeForm::handleVerifyRegistrationCode()
{
    // Returns before busy is set, so an incomplete code produces a message and no request.
    if (!_code->isComplete()) {
        _screen.setScreenError(l10n().enterSixDigitCode());
        co_return;
    }
    const TaskScope::Guard guard = _screen.guard();
    // A copy, so the values stay the same across the await even if the screen's registration is
    // replaced meanwhile.
    const LoginScreen::Registration registration = _screen.registration();
    _screen.setBusy(true);
    _screen.setScreenError(std::nullopt);
    try {
        // Success changes no page here: the handler only clears busy afterwards.
        co_await guard(_screen.auth().registerAccount(registration.name, registration.email, registration.password,
                                                      _code->code()));
    } catch (const std::exception &error) {
        _screen.reportFailure(error, QLatin1String("loginScreen.verifyRegistrationCode"),
                              LoginScreen::emailPresence(registration.email));
    }
    _screen.setBusy(false);
}

QCoro::Task<> RegisterCodeForm::handleResendRegistrationCode()
{
    const TaskScope::Guard guard = _screen.guard();
    const LoginScreen::Registration registration = _screen.registration();
    _screen.setBusy(true);
    _screen.setScreenError(std::nullopt);
    try {
        co_await guard(_screen.auth().requestRegistrationCode(registration.name, registration.email,
                                                               registration.password));
        // Reached only when the request succeeded. After a failure the digits already typed stay
        // in place.
        begin();
    } catch (const std::exception &error) {
        _screen.reportFailure(error, QLatin1String("loginScreen.resendRegistrationCode"),
                              LoginScreen::emailPresence(registration.email));
    }
    _screen.setBusy(false);
}

void RegisterCodeForm::render()
{
    const bool busy = _screen.busy();
    // Read again on each render, since the address is known only once the sign-in form has stored
    // a registration.
    _sentTo->setText(l10n().enterCodeSentToEmail(_screen.registration().email.trimmed()));
    _code->setEnabled(!busy);
    _error->setText(_screen.displayedError());
    _verify->setText(plainLabel(busy ? l10n().verifying() : l10n().verifyCode()));
    _verify->setEnabled(!busy);
    _resend->setEnabled(!busy);
    _back->setEnabled(!busy);
}

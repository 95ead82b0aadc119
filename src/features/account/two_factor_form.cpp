/*
 * Completes a login challenge with either a six-digit code or a recovery code. _useRecoveryCode
 * picks which of the two inputs is shown and which call handleVerifyTwoFactor makes. The
 * challenge, busy flag and error text live in LoginScreen; its stateChanged signal, code changes
 * and mode switches all end in render, which redraws the controls from that state.
 */
#include "features/account/two_factor_form.h"

#include "core/async.h"
#include "l10n/localization_scope.h"
#include "session/auth_notifier.h"
#include "features/account/login_screen.h"
#include "features/account/code_entry_row.h"
#include "ui/labeled_input.h"
#include "ui/plain_label.h"
#include "ui/status_text.h"
#include "ui/text_button.h"
#include "ui/themed_check_box.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TwoFactorForm::TwoFactorForm(LoginScreen &screen)
    : _screen(screen), _code(new CodeEntryRow), _recovery(new LabeledInput), _toggle(new ThemedCheckBox),
      _error(new StatusText(StatusText::Error)), _verify(new QPushButton),
      _back(makeTextButton())
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    auto *intro = new StatusText(StatusText::Note);
    layout->addWidget(intro);
    _recovery->edit()->setInputMethodHints(Qt::ImhUppercaseOnly);
    // Recovery codes are printed in capitals; show them as typed that way.
    connect(_recovery->edit(), &QLineEdit::textEdited, this, [this](const QString &text) {
        // setText does not emit textEdited, so this handler does not call itself. It does move the
        // cursor to the end, hence the restore: typing x into "AB|CD" gives "ABxCD" with the
        // cursor at 3, and without the last step it would jump to 5.
        const QString upper = text.toUpper();
        if (upper != text) {
            const int cursor = _recovery->edit()->cursorPosition();
            _recovery->edit()->setText(upper);
            _recovery->edit()->setCursorPosition(cursor);
        }
    });
    layout->addWidget(_recovery);
    layout->addWidget(_code);
    _toggle->setObjectName(QStringLiteral("useRecoveryCode"));
    layout->addWidget(_toggle, 0, Qt::AlignHCenter);
    layout->addWidget(_error);
    _verify->setObjectName(QStringLiteral("verifyTwoFactor"));
    _verify->setMinimumHeight(40);
    layout->addWidget(_verify);
    layout->addWidget(_back, 0, Qt::AlignHCenter);

    // Shared by the button and both inputs. The busy check keeps a second submit from starting
    // another verification beside the running one.
    const auto verify = [this] {
        if (!_screen.busy())
            _screen.start(handleVerifyTwoFactor(), QStringLiteral("loginScreen.verifyTwoFactor"));
    };
    connect(_code, &CodeEntryRow::submitted, this, verify);
    // Redraws on each change because the verify button's enabled state depends on whether the code
    // is complete.
    connect(_code, &CodeEntryRow::codeChanged, this, &TwoFactorForm::render);
    connect(_code, &CodeEntryRow::edited, &_screen, &LoginScreen::clearShownError);
    connect(_recovery, &LabeledInput::submitted, this, verify);
    connect(_recovery->edit(), &QLineEdit::textEdited, &_screen, &LoginScreen::clearShownError);
    connect(_verify, &QPushButton::clicked, this, verify);
    // Uses clicked, not toggled: render calls setChecked, which can emit toggled but not clicked,
    // so redrawing does not come back here. The mode is switched first so that firstField returns
    // the input now visible.
    connect(_toggle, &QCheckBox::clicked, this, [this](bool checked) {
        setUseRecoveryCode(checked);
        _screen.setScreenError(std::nullopt);
        firstField()->setFocus(Qt::OtherFocusReason);
    });
    connect(_back, &QPushButton::clicked, this, [this] { _screen.switchMode(LoginMode::Login); });
    connect(&_screen, &LoginScreen::stateChanged, this, &TwoFactorForm::render);
    followLocale(this, [this, intro] {
        intro->setText(l10n().twoFactorIntro());
        _recovery->setLabel(l10n().recoveryCode());
        _recovery->setHint(l10n().recoveryCodeHint());
        _toggle->setText(plainLabel(l10n().useRecoveryCode()));
        _back->setText(plainLabel(l10n().backToSignIn()));
        render();
    });
}

void TwoFactorForm::reset()
{
    setUseRecoveryCode(false);
}

QWidget *TwoFactorForm::firstField() const
{
    if (_useRecoveryCode)
        return _recovery->edit();
    return _code->box(0);
}

void TwoFactorForm::setUseRecoveryCode(bool use)
{
    _useRecoveryCode = use;
    // Both inputs are emptied, so nothing typed in one mode survives a switch or a reset.
    _code->clear();
    _recovery->clear();
    render();
}

void TwoFactorForm::focusCode()
{
    // Queued rather than done at once. The lambda captures the row itself, not the form, and the
    // row is also the context object of the call.
    queueMicrotask(_code, [code = _code] { code->focusFirst(); });
}

QCoro::Task<> TwoFactorForm::handleVerifyTwoFactor()
{
    // Copied into the coroutine, so the value stays the same across the awaits below.
    const QString challenge = _screen.loginChallenge();
    if (challenge.isEmpty()) {
        _screen.setScreenError(l10n().signInAgainToContinue());
        co_return;
    }
    const TaskScope::Guard guard = _screen.guard();
    _screen.setBusy(true);
    _screen.setScreenError(std::nullopt);
    try {
        if (_useRecoveryCode) {
            // Normalised before sending: " ab12 " is trimmed to "ab12" and goes out as "AB12". An
            // input of blanks counts as empty; it sets an error and makes no call, then falls
            // through to the setBusy(false) at the end.
            const QString recoveryCode = _recovery->text().trimmed();
            if (recoveryCode.isEmpty())
                _screen.setScreenError(l10n().enterRecoveryCode());
            else
                co_await guard(_screen.auth().verifyTwoFactorRecovery(challenge, recoveryCode.toUpper()));
        } else if (!_code->isComplete()) {
            // Needed although the button is disabled for an incomplete code, because the row's
            // submitted signal gets here without the button.
            _screen.setScreenError(l10n().enterSixDigitCode());
        } else {
            co_await guard(_screen.auth().verifyTwoFactorLogin(challenge, _code->code()));
        }
    } catch (const std::exception &error) {
        _screen.reportFailure(error, QLatin1String("loginScreen.verifyTwoFactor"));
    }
    _screen.setBusy(false);
}

void TwoFactorForm::render()
{
    const bool busy = _screen.busy();
    _recovery->setVisible(_useRecoveryCode);
    _code->setVisible(!_useRecoveryCode);
    _code->setEnabled(!busy);
    _toggle->setChecked(_useRecoveryCode);
    _toggle->setEnabled(!busy);
    _error->setText(_screen.displayedError());
    _verify->setText(plainLabel(busy ? l10n().verifying() : l10n().verifyAndSignIn()));
    // A recovery code has no completeness test here, so the button stays enabled on an empty input
    // and handleVerifyTwoFactor answers with a message.
    _verify->setEnabled(!busy && (_useRecoveryCode || _code->isComplete()));
    _back->setEnabled(!busy);
}

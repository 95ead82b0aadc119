/*
 * Walks a user through a forgotten password on four stacked pages. The visible page is not stored:
 * stage() derives it from _passwordChanged, _resetToken and _resetCodeSent, and render() shows it.
 * Clicks and Enter go through run(), which hands a coroutine to the login screen. Each handler
 * marks the screen busy, awaits the auth service, updates those fields and clears busy again. The
 * busy flag and the error text belong to the screen, whose stateChanged signal leads back to
 * render().
 */
#include "features/account/password_reset_form.h"

#include "core/async.h"
#include "core/notifier.h"
#include "l10n/localization_scope.h"
#include "session/auth_notifier.h"
#include "features/account/login_screen.h"
#include "features/account/code_entry_row.h"
#include "ui/fitting_stack.h"
#include "ui/labeled_input.h"
#include "features/account/new_password_inputs.h"
#include "ui/plain_label.h"
#include "ui/status_text.h"
#include "ui/text_button.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

PasswordResetForm::PasswordResetForm(LoginScreen &screen)
    : _screen(screen), _stages(new FittingStack), _email(new LabeledInput), _send(new QPushButton),
      _sentTo(new StatusText(StatusText::Note)), _code(new CodeEntryRow), _verify(new QPushButton),
      _resend(makeTextButton()), _newPassword(new LabeledInput), _confirm(new LabeledInput),
      _change(new QPushButton), _backToCode(makeTextButton()), _doneBack(new QPushButton)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_stages);

    // One page per stage, in the order of Stage; each ends with its error, its
    // button and its links.
    const auto page = [this](std::initializer_list<QWidget *> top, QPushButton *button,
                             std::initializer_list<QPushButton *> links) {
        auto *widget = new QWidget;
        auto *pageLayout = new QVBoxLayout(widget);
        pageLayout->setContentsMargins(0, 0, 0, 0);
        pageLayout->setSpacing(14);
        for (QWidget *item : top)
            pageLayout->addWidget(item);
        auto *error = new StatusText(StatusText::Error);
        // Each page built here gets its own error label. render() writes the same text to all of
        // them, so the visible page shows it.
        _errors.append(error);
        pageLayout->addWidget(error);
        button->setMinimumHeight(40);
        pageLayout->addWidget(button);
        for (QPushButton *link : links)
            pageLayout->addWidget(link, 0, Qt::AlignHCenter);
        QPushButton *back = makeTextButton();
        connect(back, &QPushButton::clicked, this, [this] { _screen.switchMode(LoginMode::Login); });
        // Collected in page order, so index 0 is the link of the request page; render() relies on
        // this.
        _backLinks.append(back);
        pageLayout->addWidget(back, 0, Qt::AlignHCenter);
        pageLayout->addStretch(1);
        _stages->addPage(widget);
    };

    _email->edit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    _send->setObjectName(QStringLiteral("sendResetCode"));
    page({_email}, _send, {});

    _verify->setObjectName(QStringLiteral("verifyResetCode"));
    page({_sentTo, _code}, _verify, {_resend});

    auto *verified = new StatusText(StatusText::Success);
    for (LabeledInput *input : {_newPassword, _confirm}) {
        // Both inputs flip one shared flag, so the password and its confirmation are revealed or
        // masked together.
        connect(input, &LabeledInput::revealRequested, this, [this] {
            _passwordShown = !_passwordShown;
            render();
        });
    }
    _change->setObjectName(QStringLiteral("changePassword"));
    page({verified, _newPassword, _confirm}, _change, {_backToCode});

    // Built by hand because it needs no error label and no extra links. _errors and _backLinks
    // therefore hold three entries against four pages, and a page index must not be used on them
    // for Done.
    auto *doneWidget = new QWidget;
    auto *doneLayout = new QVBoxLayout(doneWidget);
    doneLayout->setContentsMargins(0, 0, 0, 0);
    doneLayout->setSpacing(14);
    auto *updated = new StatusText(StatusText::Success);
    doneLayout->addWidget(updated);
    _doneBack->setMinimumHeight(40);
    doneLayout->addWidget(_doneBack);
    doneLayout->addStretch(1);
    connect(_doneBack, &QPushButton::clicked, this, [this] { _screen.switchMode(LoginMode::Login); });
    _stages->addPage(doneWidget);

    connect(_send, &QPushButton::clicked, this,
            [this] { run(handleForgotPassword(), "loginScreen.forgotPassword"); });
    connect(_verify, &QPushButton::clicked, this,
            [this] { run(handleVerifyResetCode(), "loginScreen.verifyPasswordResetCode"); });
    // This signal does not pass through the verify button, whose disabled state blocks clicks, so
    // busy is tested here to keep a second check from starting.
    connect(_code, &CodeEntryRow::submitted, this, [this] {
        if (!_screen.busy())
            run(handleVerifyResetCode(), "loginScreen.verifyPasswordResetCode");
    });
    // Typing a new digit removes the message about the previous attempt.
    connect(_code, &CodeEntryRow::edited, &_screen, &LoginScreen::clearShownError);
    connect(_resend, &QPushButton::clicked, this,
            [this] { run(handleForgotPassword(), "loginScreen.forgotPassword"); });
    connect(_change, &QPushButton::clicked, this,
            [this] { run(handleChangePassword(), "loginScreen.changePassword"); });
    connect(_backToCode, &QPushButton::clicked, this, [this] {
        // Dropping the token is enough to go back: _resetCodeSent is still true, so stage() falls
        // from NewPassword to EnterCode. The code has to be verified again to get another token.
        _resetToken.reset();
        _screen.setScreenError(std::nullopt);
        // Rendered before the focus moves, so that the code page is already the current one when
        // its first box is asked to take focus.
        render();
        firstField()->setFocus(Qt::OtherFocusReason);
    });
    for (LabeledInput *input : {_email, _newPassword, _confirm})
        connect(input, &LabeledInput::submitted, this, &PasswordResetForm::enter);

    connect(&_screen, &LoginScreen::stateChanged, this, &PasswordResetForm::render);
    followLocale(this, [this, verified, updated] {
        _email->setLabel(l10n().email());
        _email->setHint(l10n().emailPlaceholder());
        _resend->setText(plainLabel(l10n().sendNewCode()));
        verified->setText(l10n().codeVerifiedChooseNewPassword());
        setUpNewPasswordInputs(*_newPassword, *_confirm);
        _backToCode->setText(plainLabel(l10n().backToCode()));
        for (QPushButton *back : std::as_const(_backLinks))
            back->setText(plainLabel(l10n().backToSignIn()));
        updated->setText(l10n().passwordUpdatedSignInNow());
        _doneBack->setText(plainLabel(l10n().backToSignIn()));
        // Comes last: it sets the captions that depend on busy, and applies _passwordShown again
        // after setUpNewPasswordInputs() has called makeSecret() on both inputs.
        render();
    });
}

// Clears the three fields behind stage() together, which leads back to Request. Leaving one set
// would reopen the form on a later page with empty inputs.
void PasswordResetForm::reset()
{
    _email->clear();
    _code->clear();
    _newPassword->clear();
    _confirm->clear();
    _resetCodeSent = false;
    _passwordChanged = false;
    _resetToken.reset();
    _passwordShown = false;
    render();
}

// Tests the furthest stage first, because earlier fields stay set as the user advances. After a
// verified code, for example, _resetCodeSent is true and _resetToken holds a value, which must
// give NewPassword and not EnterCode.
PasswordResetForm::Stage PasswordResetForm::stage() const
{
    if (_passwordChanged)
        return Done;
    if (_resetToken)
        return NewPassword;
    if (_resetCodeSent)
        return EnterCode;
    return Request;
}

// Follows stage(), so a caller that changes the fields should render first; otherwise the widget
// returned may sit on a page that is not showing.
QWidget *PasswordResetForm::firstField() const
{
    switch (stage()) {
    case Request:
        return _email->edit();
    case EnterCode:
        return _code->box(0);
    case NewPassword:
        return _newPassword->edit();
    case Done:
        break;
    }
    return _doneBack;
}

// QCoro tasks start eagerly, so the handler has already run to its first suspension by the time
// its task arrives here. The operation name goes along with the task.
void PasswordResetForm::run(QCoro::Task<> task, const char *operation)
{
    _screen.start(std::move(task), QString::fromLatin1(operation));
}

// Enter in an input: change the password once a token is held, else send the code
// unless it went out already.
void PasswordResetForm::enter()
{
    if (_screen.busy())
        return;
    // With a code sent but no token held, neither branch applies and Enter does nothing. The same
    // holds on the last page, where the token is gone and _resetCodeSent is still true.
    if (_resetToken)
        run(handleChangePassword(), "loginScreen.changePassword");
    else if (!_resetCodeSent)
        run(handleForgotPassword(), "loginScreen.forgotPassword");
}

// Serves both the first request and the resend link. A failed resend leaves _resetCodeSent as it
// was, so the user stays on the code page and can still enter the earlier code.
QCoro::Task<> PasswordResetForm::handleForgotPassword()
{
    const TaskScope::Guard guard = _screen.guard();
    const QString email = _email->text();
    _screen.setBusy(true);
    _screen.setScreenError(std::nullopt);
    if (!LoginScreen::emailLooksValid(email)) {
        _screen.setScreenError(l10n().pleaseEnterValidEmail());
    } else {
        try {
            co_await guard(_screen.auth().forgotPassword(email));
            _resetCodeSent = true;
            // With no token and a code sent, stage() yields EnterCode; the boxes are emptied for
            // the new code.
            _resetToken.reset();
            _code->clear();
            // Queued because the row is still disabled and its page may not be showing yet. Busy
            // is cleared below without another suspension, so the focus call finds the row ready.
            queueMicrotask(_code, [code = _code] { code->focusFirst(); });
        } catch (const std::exception &error) {
            // A cancelled task also ends up here; it must not appear to the user as a failed
            // request.
            if (!guard.cancelled())
                _screen.reportFailure(error, QLatin1String("loginScreen.forgotPassword"),
                                      LoginScreen::emailPresence(email));
        }
    }
    _screen.setBusy(false);
}

QCoro::Task<> PasswordResetForm::handleVerifyResetCode()
{
    // Checked before busy is set, so an incomplete code costs no request and leaves the controls
    // enabled.
    if (!_code->isComplete()) {
        _screen.setScreenError(l10n().enterSixDigitCode());
        co_return;
    }
    const TaskScope::Guard guard = _screen.guard();
    _screen.setBusy(true);
    _screen.setScreenError(std::nullopt);
    try {
        const QString token = co_await guard(_screen.auth().verifyPasswordResetCode(_email->text().trimmed(), _code->code()));
        _resetToken = token;
        // The next page starts empty, even when the user went back to the code after typing a
        // password.
        _newPassword->clear();
        _confirm->clear();
    } catch (const std::exception &error) {
        if (!guard.cancelled())
            _screen.reportFailure(error, QLatin1String("loginScreen.verifyPasswordResetCode"));
    }
    _screen.setBusy(false);
}

// Validates locally first, then spends the token. A failed request keeps both token and inputs, so
// the user can try again from the same page.
QCoro::Task<> PasswordResetForm::handleChangePassword()
{
    if (!_resetToken)
        co_return;
    const QString password = _newPassword->text();
    // size() counts UTF-16 units and nothing is trimmed: "abcde" gives 5 and is refused, "abcdef"
    // gives 6 and passes, and spaces count too.
    if (password.size() < 6) {
        _screen.setScreenError(l10n().passwordMin6());
        co_return;
    }
    if (password != _confirm->text()) {
        _screen.setScreenError(l10n().passwordsDoNotMatch());
        co_return;
    }
    const TaskScope::Guard guard = _screen.guard();
    // Read before the await, so the address remembered on success is the one present when the
    // change was submitted.
    const QString email = _email->text().trimmed();
    _screen.setBusy(true);
    _screen.setScreenError(std::nullopt);
    try {
        co_await guard(_screen.auth().resetPasswordWithToken(*_resetToken, password));
        // From here stage() answers Done, whatever the other fields hold, and the used token is
        // dropped.
        _passwordChanged = true;
        _resetToken.reset();
        // The sign-in form that follows starts with this address.
        _screen.dependencies().lastEmail.set(email);
    } catch (const std::exception &error) {
        if (!guard.cancelled())
            _screen.reportFailure(error, QLatin1String("loginScreen.changePassword"));
    }
    _screen.setBusy(false);
}

// Rebuilds the whole visible state from the fields and the screen, so it can run at any time and
// in any number. Widgets on hidden pages are updated too, which keeps them right when their page
// comes up.
void PasswordResetForm::render()
{
    const bool busy = _screen.busy();
    // The enumerator is the page index: Request is 0 and Done is 3. Adding a stage means adding
    // its page at the same position.
    _stages->setCurrentIndex(stage());
    const QString error = _screen.displayedError();
    for (StatusText *text : _errors)
        text->setText(error);
    _email->setEnabled(!busy);
    _send->setText(plainLabel(busy ? l10n().sending() : l10n().sendResetCode()));
    _send->setEnabled(!busy);
    _sentTo->setText(l10n().enterCodeSentToEmail(_email->text().trimmed()));
    _code->setEnabled(!busy);
    _verify->setText(plainLabel(busy ? l10n().verifying() : l10n().verifyCode()));
    _verify->setEnabled(!busy);
    _resend->setEnabled(!busy);
    _newPassword->setRevealed(_passwordShown);
    _confirm->setRevealed(_passwordShown);
    _change->setText(plainLabel(busy ? l10n().changing() : l10n().changePassword()));
    _change->setEnabled(!busy);
    _backToCode->setEnabled(!busy);
    // Back to Sign In stays usable on the request page, whatever runs.
    for (int i = 0; i < _backLinks.size(); ++i)
        _backLinks[i]->setEnabled(i == Request || !busy);
}

/*
 * Lets the user choose a new password with a token handed to the constructor, posting both
 * straight to the cloud API. Unlike the forms inside the login screen, it keeps its own task
 * scope, error text and busy flag. submit() guards against repeated starts, handleReset()
 * validates and sends, and render() switches from the form to the success page once _done is set.
 * Leaving the screen is up to whoever listens to finished().
 */
#include "features/account/reset_password_screen.h"

#include "core/async.h"
#include "l10n/failure_text.h"
#include "l10n/localization_scope.h"
#include "cloud/api_service.h"
#include "core/error_sink.h"
#include "features/account/auth_header.h"
#include "ui/card_page.h"
#include "ui/fitting_stack.h"
#include "ui/labeled_input.h"
#include "features/account/new_password_inputs.h"
#include "ui/line_icons.h"
#include "ui/plain_label.h"
#include "ui/status_text.h"

#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

ResetPasswordScreen::ResetPasswordScreen(ApiService &api, QString token, QWidget *parent)
    : QWidget(parent), _api(api), _token(std::move(token)), _page(new CardPage(400, this)),
      _stages(new FittingStack), _newPassword(new LabeledInput), _confirm(new LabeledInput),
      _error(new StatusText(StatusText::Error)), _submit(new QPushButton)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_page);

    QVBoxLayout *content = _page->contentLayout();
    auto *header = new AuthHeader(48);
    content->addWidget(header);
    content->addSpacing(6);

    auto *form = new QWidget;
    auto *formLayout = new QVBoxLayout(form);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->setSpacing(14);
    for (LabeledInput *input : {_newPassword, _confirm}) {
        // Either input toggles the shared state, so both fields are shown or masked alike.
        connect(input, &LabeledInput::revealRequested, this, [this] { setRevealed(!_revealed); });
        connect(input, &LabeledInput::submitted, this, &ResetPasswordScreen::submit);
        formLayout->addWidget(input);
    }
    formLayout->addWidget(_error);
    _submit->setObjectName(QStringLiteral("resetSubmit"));
    _submit->setMinimumHeight(40);
    connect(_submit, &QPushButton::clicked, this, &ResetPasswordScreen::submit);
    formLayout->addWidget(_submit);

    auto *done = new QWidget;
    auto *doneLayout = new QVBoxLayout(done);
    doneLayout->setContentsMargins(0, 8, 0, 0);
    doneLayout->setSpacing(14);
    auto *check = new QLabel;
    check->setPixmap(lineIcon(LineIcon::CheckCircle, StatusText::successColor(), 56).pixmap(56, 56));
    check->setAlignment(Qt::AlignCenter);
    doneLayout->addWidget(check);
    auto *doneText = new StatusText(StatusText::Success);
    doneLayout->addWidget(doneText);
    auto *goToLogin = new QPushButton;
    goToLogin->setObjectName(QStringLiteral("goToLogin"));
    goToLogin->setMinimumHeight(40);
    connect(goToLogin, &QPushButton::clicked, this, &ResetPasswordScreen::finished);
    doneLayout->addWidget(goToLogin);

    // The order matters: render() selects the form as page 0 and the success page as page 1.
    _stages->addPage(form);
    _stages->addPage(done);
    content->addWidget(_stages);
    // The local widget pointers are captured by value, because the callback runs again after the
    // constructor has returned.
    followLocale(this, [=, this] {
        header->setSubtitle(l10n().setNewPassword());
        setUpNewPasswordInputs(*_newPassword, *_confirm);
        // Applied again because setUpNewPasswordInputs() has just called makeSecret() on both
        // inputs; a language change should not alter what the user chose to reveal.
        setRevealed(_revealed);
        doneText->setText(l10n().passwordResetSuccessfully());
        goToLogin->setText(plainLabel(l10n().goToLogin()));
        render();
    });
    // Queued until after construction, as the caller has not had a chance to show the screen yet.
    queueMicrotask(this, [this] { _newPassword->edit()->setFocus(Qt::OtherFocusReason); });
}

void ResetPasswordScreen::setRevealed(bool revealed)
{
    _revealed = revealed;
    _newPassword->setRevealed(revealed);
    _confirm->setRevealed(revealed);
}

void ResetPasswordScreen::setError(const QString &text)
{
    _error->setText(text);
}

// Enter in an input arrives here without passing through the disabled button, so both flags are
// tested. Once _done is set the token is not sent again.
void ResetPasswordScreen::submit()
{
    if (_submitting || _done)
        return;
    _tasks.start(handleReset(), QStringLiteral("auth"), QStringLiteral("auth.resetPasswordScreen"));
}

// Runs in three steps: local checks that return early, the request with _submitting set, then the
// outcome. The early returns come before _submitting changes, so they need no cleanup.
QCoro::Task<> ResetPasswordScreen::handleReset()
{
    const QString password = _newPassword->text();
    // Counts UTF-16 units without trimming: five letters are refused, six are accepted.
    if (password.size() < 6) {
        setError(l10n().passwordMin6());
        co_return;
    }
    if (_confirm->text() != password) {
        setError(l10n().passwordsDoNotMatch());
        co_return;
    }
    const TaskScope::Guard guard = _tasks.guard();
    _submitting = true;
    // Removes the message of the previous attempt before the new one starts.
    setError({});
    render();

    // Carries the outcome past the catch block, so that _submitting is cleared in one place for
    // success and failure alike.
    std::optional<QString> failure;
    QJsonObject body;
    body.insert(QStringLiteral("token"), _token);
    body.insert(QStringLiteral("password"), password);
    try {
        co_await guard(_api.post(QStringLiteral("/auth/reset-password"), body));
    } catch (const std::exception &error) {
        reportFailure(error, QStringLiteral("auth"), QStringLiteral("auth.resetPasswordScreen"));
        // The exception goes to the error report, while the user sees the text that failureText()
        // makes of it.
        failure = failureText(error);
    }
    // A failure leaves _done false and the inputs filled, so the user can correct and submit
    // again.
    _submitting = false;
    if (failure)
        setError(*failure);
    else
        _done = true;
    render();
}

void ResetPasswordScreen::render()
{
    _stages->setCurrentIndex(_done ? 1 : 0);
    _submit->setEnabled(!_submitting);
    _submit->setText(plainLabel(_submitting ? l10n().resetting() : l10n().resetPassword()));
}

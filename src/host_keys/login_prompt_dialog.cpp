/*
 * Shows a server's login questions in a modal dialog and returns the typed answers to the waiting
 * login. The callback from loginDialogPrompter starts askLoginWhileOwned, which opens a
 * LoginPromptDialog, copies the answers when it is accepted and resumes once it has closed. The
 * dialog builds one field for each question in the order of the prompt, and answers() reads them
 * in that same order, so answers match questions by position. An empty optional means cancelled; a
 * prompt without questions can still be accepted with an empty list.
 */
#include "host_keys/login_prompt_dialog.h"

#include "ui/dialog_frame.h"
#include "ui/dialog_outcome.h"
#include "ui/dialog_title.h"
#include "l10n/localization_scope.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

LoginPromptDialog::LoginPromptDialog(const SshLoginPrompt &prompt, QWidget *parent)
    : QDialog(parent), _continue(new QPushButton)
{
    setObjectName(QStringLiteral("loginPromptDialog"));
    setModal(true);
    setFixedWidth(460);
    const QString titleText = prompt.passwordChange ? QStringLiteral("Password Change Required") : QStringLiteral("Server Login");
    setWindowTitle(titleText);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 24, 20);
    layout->setSpacing(12);
    QLabel *title = makeDialogTitle();
    title->setText(titleText);
    layout->addWidget(title);

    auto *intro = new QLabel(prompt.passwordChange ? l10n().loginNeedsNewPassword() : l10n().loginNeedsMore());
    intro->setObjectName(QStringLiteral("loginPromptIntro"));
    intro->setTextFormat(Qt::PlainText);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    // Both texts come from the server and may be blank; a blank one gets no label, so it leaves no
    // gap in the layout.
    for (const QString &text : {prompt.name.trimmed(), prompt.instruction.trimmed()}) {
        if (text.isEmpty())
            continue;
        auto *server = new QLabel(text);
        server->setObjectName(QStringLiteral("loginPromptServerText"));
        server->setTextFormat(Qt::PlainText);
        server->setWordWrap(true);
        layout->addWidget(server);
    }
    for (const SshLoginQuestion &question : prompt.questions) {
        auto *label = new QLabel(question.text.trimmed());
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        auto *answer = new QLineEdit;
        answer->setObjectName(QStringLiteral("loginAnswer"));
        // The server decides for each question whether typing is visible; without echo the field
        // masks it.
        answer->setEchoMode(question.echo ? QLineEdit::Normal : QLineEdit::Password);
        label->setBuddy(answer);
        layout->addWidget(label);
        layout->addWidget(answer);
        // Appended in question order, which answers() relies on.
        _answers.append(answer);
        connect(answer, &QLineEdit::returnPressed, this, [this, answer] {
            const qsizetype next = _answers.indexOf(answer) + 1;
            if (next < _answers.size())
                _answers[next]->setFocus();
            else
                accept();
        });
    }
    _continue->setObjectName(QStringLiteral("loginContinueButton"));
    _continue->setText(l10n().continueAction());
    _continue->setDefault(true);
    layout->addLayout(makeDialogButtons(this, {_continue}, DialogDefault::None));
    connect(_continue, &QPushButton::clicked, this, &QDialog::accept);
    if (!_answers.isEmpty())
        _answers.constFirst()->setFocus();
}

QStringList LoginPromptDialog::answers() const
{
    QStringList texts;
    // Fields left empty still add an empty string, so later answers keep their position. Nothing
    // is trimmed, as spaces can belong to a password.
    for (const QLineEdit *answer : _answers)
        texts.append(answer->text());
    return texts;
}

namespace {

// Takes both arguments by value, so the coroutine frame holds its own copies while it is
// suspended.
QCoro::Task<std::optional<QStringList>> askLoginWhileOwned(QPointer<QWidget> owner, SshLoginPrompt prompt)
{
    if (!owner)
        co_return std::nullopt;
    QPointer<LoginPromptDialog> dialog = new LoginPromptDialog(prompt, owner);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Read before the dialog goes: it deletes itself once closed.
    std::optional<QStringList> answers;
    // Connected before the wait, so the handler is in place when the user accepts. The dialog is
    // also the context object: the connection ends with it, and raw is not used after its
    // deletion.
    QObject::connect(dialog, &QDialog::accepted, dialog, [&answers, raw = dialog.data()] { answers = raw->answers(); });
    const int result = co_await dialogOutcome(dialog);
    // Answers given to a dialog whose owner is gone are dropped, and the login is cancelled.
    if (result != QDialog::Accepted || !owner)
        co_return std::nullopt;
    co_return answers;
}

} // namespace

SshClient::LoginPrompter loginDialogPrompter(QWidget *parent)
{
    QPointer<QWidget> owner(parent);
    return [owner](SshLoginPrompt prompt) { return askLoginWhileOwned(owner, std::move(prompt)); };
}

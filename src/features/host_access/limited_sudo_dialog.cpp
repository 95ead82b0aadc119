/*
 * Lets the user edit the commands a remote account may run through sudo and shows, while typing,
 * the rule they produce. The live preview and the Save button run the text through the same
 * parser, so text marked red is also refused on Save. The dialog coroutine waits for the dialog to
 * close, then returns the parsed list if it was accepted.
 */
#include "features/host_access/limited_sudo_dialog.h"

#include "features/host_accounts/host_access_records.h"
#include "features/host_accounts/host_access_rules.h"
#include "l10n/localization_scope.h"
#include "ui/dialog_frame.h"
#include "ui/dialog_outcome.h"
#include "ui/plain_label.h"
#include "ui/app_toast.h"
#include "ui/status_text.h"

#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

namespace {

// Commands, not words: the same in every language.
const QString kLimitedSudoExample = QStringLiteral("/usr/bin/systemctl status nginx\n/usr/bin/journalctl -u nginx");

} // namespace

// Invalid text and an empty list both give the hint, so a caller that must tell them apart has to
// parse the text itself.
QString limitedSudoPreview(const QString &text, const QString &remoteUsername)
{
    const host_access_rules::LimitedSudoCommandParseResult parse = host_access_rules::parseLimitedSudoCommands(text);
    if (parse.error || parse.commands.isEmpty())
        return l10n().limitedSudoPreviewHint();
    return host_access_rules::sudoRule(remoteUsername, sudo_level::kLimited, parse.commands);
}

// The arguments are taken by value because the coroutine suspends while the dialog is open, and a
// caller's temporaries may be gone by then.
QCoro::Task<std::optional<QStringList>> showLimitedSudoCommandsDialog(QWidget *parent, QStringList commands,
                                                                     QString remoteUsername)
{
    auto *dialog = new QDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("limitedSudoDialog"));
    const AppLocalizations &t = l10n();
    QVBoxLayout *column = makeDialogColumn(dialog, t.limitedSudoCommands(), 560);
    auto *help = new QLabel(t.limitedSudoHelp());
    help->setWordWrap(true);
    help->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(help);
    auto *boundary = new QLabel(t.limitedSudoNotABoundary());
    boundary->setWordWrap(true);
    boundary->setStyleSheet(QStringLiteral("color: #F59E0B;"));
    column->addWidget(boundary);
    auto *edit = new QPlainTextEdit(commands.join(QLatin1Char('\n')));
    edit->setObjectName(QStringLiteral("sudoCommands"));
    edit->setPlaceholderText(kLimitedSudoExample);
    edit->setTabChangesFocus(true);
    const int line = edit->fontMetrics().lineSpacing();
    edit->setMinimumHeight(5 * line + 14);
    edit->setMaximumHeight(8 * line + 14);
    column->addWidget(edit);
    auto *error = new StatusText(StatusText::Error);
    error->setObjectName(QStringLiteral("fieldError"));
    column->addWidget(error);
    column->addWidget(new QLabel(t.preview()));
    auto *preview = new QLabel;
    preview->setObjectName(QStringLiteral("sudoPreview"));
    // Plain text keeps angle brackets in a typed command from being read as markup.
    preview->setTextFormat(Qt::PlainText);
    preview->setTextInteractionFlags(Qt::TextSelectableByMouse);
    preview->setWordWrap(true);
    column->addWidget(preview);
    const auto update = [edit, preview, error, remoteUsername] {
        error->setText(QString());
        const QString text = edit->toPlainText();
        // Only a parse error turns the preview red; an empty list without an error shows the same
        // hint in the normal colour.
        const bool bad = host_access_rules::parseLimitedSudoCommands(text).error.has_value();
        preview->setText(limitedSudoPreview(text, remoteUsername));
        preview->setStyleSheet(bad ? QStringLiteral("color: #EF4444;") : QString());
    };
    QObject::connect(edit, &QPlainTextEdit::textChanged, dialog, update);
    // The initial text was set before the connection, so the first preview needs this direct call.
    update();
    auto *save = new QPushButton(plainLabel(t.save()));
    save->setObjectName(QStringLiteral("save"));
    // Shared by the Save handler and the coroutine: the dialog deletes itself on closing, so the
    // list must not live in it.
    const auto result = std::make_shared<QStringList>();
    QObject::connect(save, &QPushButton::clicked, dialog, [dialog, edit, error, result] {
        const host_access_rules::LimitedSudoCommandParseResult parse =
            host_access_rules::parseLimitedSudoCommands(edit->toPlainText());
        if (parse.error) {
            error->setText(*parse.error);
            return;
        }
        *result = parse.commands;
        // The list is stored before this call, because acceptance lets the waiting coroutine go on
        // to read it.
        dialog->accept();
    });
    column->addLayout(makeDialogButtons(dialog, {save}));
    edit->setFocus();
    const int outcome = co_await dialogOutcome(dialog);
    if (outcome != QDialog::Accepted)
        co_return std::nullopt;
    co_return *result;
}

// A limited level with an empty list shows the toast and gives true; any other level gives false
// even with no commands.
bool refuseEmptyLimitedSudo(QDialog *dialog, const QString &sudoLevel, const QStringList &commands)
{
    if (sudoLevel != sudo_level::kLimited || !commands.isEmpty())
        return false;
    AppToast::error(dialog, {}, l10n().configureAtLeastOneLimitedSudoCommand());
    return true;
}

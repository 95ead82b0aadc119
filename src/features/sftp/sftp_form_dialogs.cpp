/*
 * Asks each question as a coroutine: build a dialog, wait for its outcome, read the fields, give
 * back a value or none. The dialog is held by a QPointer across the wait, while the field pointers
 * are raw and live only as long as the dialog. So accepted() has to come first, its result decides
 * whether the fields are touched, and takeAndClose() comes last because it schedules the deletion.
 */
#include "features/sftp/sftp_form_dialogs.h"

#include "l10n/localization_scope.h"
#include "ui/dialog_frame.h"
#include "ui/dialog_outcome.h"
#include "ui/form_field.h"
#include "features/sftp/sftp_dialog_parts.h"

#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

// Deleted by the caller once it has read the fields (or with its parent).
QDialog *newDialog(QWidget *parent, const QString &name)
{
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(name);
    return dialog;
}

// The outcome, and whether the fields may be read: the dialog was accepted and still
// exists. The dialog goes once the caller's values are taken.
QCoro::Task<bool> accepted(QPointer<QDialog> dialog)
{
    // The parent can be destroyed during the wait and take the dialog with it. The pointer is
    // therefore tested after the wait, not before.
    const int result = co_await dialogOutcome(dialog);
    co_return result == QDialog::Accepted && dialog;
}

// The value is already a copy taken from the fields, so it survives the dialog. The deletion is
// deferred to the event loop, and is skipped when the dialog is already gone. Without ok the value
// is dropped and none is returned.
template<typename T>
std::optional<T> takeAndClose(const QPointer<QDialog> &dialog, bool ok, T value)
{
    if (dialog)
        dialog->deleteLater();
    return ok ? std::optional<T>(std::move(value)) : std::nullopt;
}

// The button comes back already connected to accept; a caller that must check the input first has
// to undo that connection.
QPushButton *confirmButton(QDialog *dialog, const QString &text)
{
    auto *button = new QPushButton(text);
    button->setObjectName(QStringLiteral("confirmButton"));
    QObject::connect(button, &QPushButton::clicked, dialog, &QDialog::accept);
    return button;
}

// The raw text keeps what the plain form would change (non-breaking spaces become
// blanks there); paragraph ends become line feeds.
QString typedText(const QPlainTextEdit *field)
{
    QString text = field->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

// Blanks around the number are allowed and the base is fixed at ten, so " 010 " gives 10. Empty
// text, letters or a number beyond 32 bits, such as 4294967296, give none.
std::optional<quint32> idFrom(const QString &text)
{
    bool ok = false;
    const quint32 value = text.trimmed().toUInt(&ok, 10);
    return ok ? std::optional(value) : std::nullopt;
}

// An unknown id becomes an empty field, which idFrom() reads back as none, so a field left alone
// keeps its meaning.
QString idText(std::optional<quint32> id)
{
    return id ? QString::number(*id) : QString();
}

} // namespace

// The texts and the check are taken by value because the coroutine still uses them after the
// caller's arguments may be gone.
QCoro::Task<std::optional<QString>> askSftpInput(QWidget *parent, QString title, QString hint, QString initial,
    QString note, SftpInputProblem problem)
{
    QPointer<QDialog> dialog = newDialog(parent, QStringLiteral("sftpInputDialog"));
    QVBoxLayout *layout = makeDialogColumn(dialog, title, 400);
    if (!note.isEmpty()) {
        auto *line = new QLabel(note);
        line->setObjectName(QStringLiteral("inputNote"));
        line->setTextFormat(Qt::PlainText);
        layout->addWidget(line);
    }
    auto *field = new QLineEdit(initial);
    field->setObjectName(QStringLiteral("inputField"));
    field->setPlaceholderText(hint);
    auto *framed = new FormField(field);
    layout->addWidget(framed);
    QPushButton *confirm = confirmButton(dialog, l10n().ok());
    if (problem) {
        // With the plain connection left in place, a click would close the dialog whatever the
        // check says.
        QObject::disconnect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);
        QObject::connect(confirm, &QPushButton::clicked, dialog, [dialog, field, framed, problem] {
            // The check runs on each click, and its result goes to the frame even when it is none.
            // Only then is the dialog accepted, so a refused text stays in the field for
            // correction.
            const std::optional<QString> error = problem(field->text());
            framed->setError(error);
            if (!error)
                dialog->accept();
        });
    }
    layout->addLayout(makeDialogButtons(dialog, {confirm}));
    field->setFocus();
    const bool ok = co_await accepted(dialog);
    // The field is read only when ok holds; otherwise it may have been deleted with the dialog.
    co_return takeAndClose(dialog, ok, ok ? field->text() : QString());
}

QCoro::Task<std::optional<SftpOwnerGroup>> askSftpOwnerGroup(QWidget *parent, std::optional<quint32> uid, std::optional<quint32> gid)
{
    QPointer<QDialog> dialog = newDialog(parent, QStringLiteral("sftpOwnerGroupDialog"));
    QVBoxLayout *layout = makeDialogColumn(dialog, l10n().ownerGroup(), 400);
    auto *form = new QFormLayout;
    auto *owner = new QLineEdit(idText(uid));
    owner->setObjectName(QStringLiteral("ownerField"));
    auto *group = new QLineEdit(idText(gid));
    group->setObjectName(QStringLiteral("groupField"));
    form->addRow(l10n().ownerUid(), owner);
    form->addRow(l10n().groupGid(), group);
    layout->addLayout(form);
    layout->addLayout(makeDialogButtons(dialog, {confirmButton(dialog, l10n().ok())}));
    const bool ok = co_await accepted(dialog);
    // Two levels of none: cancelling gives no pair at all, while confirming "1000" and an empty
    // group gives a pair with uid 1000 and no gid.
    co_return takeAndClose(dialog, ok, ok ? SftpOwnerGroup{idFrom(owner->text()), idFrom(group->text())} : SftpOwnerGroup{});
}

QCoro::Task<std::optional<SftpNewTextFile>> askSftpNewTextFile(QWidget *parent)
{
    QPointer<QDialog> dialog = newDialog(parent, QStringLiteral("sftpUploadDialog"));
    QVBoxLayout *layout = makeDialogColumn(dialog, l10n().uploadFileTitle(), 500);
    auto *name = new QLineEdit;
    name->setObjectName(QStringLiteral("fileNameField"));
    name->setPlaceholderText(l10n().fileName());
    layout->addWidget(name);
    auto *content = new QPlainTextEdit;
    content->setObjectName(QStringLiteral("contentField"));
    content->setPlaceholderText(l10n().pasteContent());
    content->setFont(sftpMonospaceFont());
    // Room for ten lines of the font set above plus 12 pixels, so the font has to be set first. A
    // line spacing of 16 gives 172.
    content->setFixedHeight(content->fontMetrics().lineSpacing() * 10 + 12);
    layout->addWidget(content);
    layout->addLayout(makeDialogButtons(dialog, {confirmButton(dialog, l10n().upload())}));
    name->setFocus();
    const bool ok = co_await accepted(dialog);
    co_return takeAndClose(dialog, ok, ok ? SftpNewTextFile{name->text(), typedText(content)} : SftpNewTextFile{});
}

QCoro::Task<std::optional<QString>> askSftpEditedText(QWidget *parent, QString name, QString text)
{
    QPointer<QDialog> dialog = newDialog(parent, QStringLiteral("sftpEditorDialog"));
    dialog->setModal(true);
    dialog->resize(760, 600);
    dialog->setWindowTitle(name);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(18, 14, 18, 18);
    layout->setSpacing(10);
    auto *top = new QHBoxLayout;
    top->addWidget(makeSftpHeading(name, 520), 1);
    top->addLayout(makeDialogButtons(dialog, {confirmButton(dialog, l10n().save())}));
    layout->addLayout(top);
    auto *editor = new QPlainTextEdit;
    editor->setObjectName(QStringLiteral("editorField"));
    editor->setFont(sftpMonospaceFont());
    // Long lines scroll sideways, so a row on screen is a line of the file.
    editor->setLineWrapMode(QPlainTextEdit::NoWrap);
    editor->setPlainText(text);
    layout->addWidget(editor, 1);
    editor->setFocus();
    const bool ok = co_await accepted(dialog);
    // Saving an emptied editor gives an empty string, which is a value; only a dialog that was not
    // accepted gives none.
    co_return takeAndClose(dialog, ok, ok ? typedText(editor) : QString());
}

/*
 * Asks for one value in a small dialog and hands it to the awaiting caller. Each prompt builds its
 * field, then passes savedValue() a function that reads it; savedValue() adds the buttons and
 * waits for the dialog to close. The dialogs delete themselves on closing, so the field is read at
 * the click and never after the wait.
 */
#include "features/projects/project_prompts.h"

#include "l10n/localization_scope.h"
#include "ui/dialog_frame.h"
#include "ui/plain_label.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include "ui/dialog_outcome.h"

#include <functional>
#include <memory>

namespace {

constexpr int kPromptWidth = 400;

// Save (beside the frame's Cancel) under the column, then the wait: what `value` reads when
// Save is clicked, none when the dialog closes otherwise (it is gone by then).
QCoro::Task<std::optional<QString>> savedValue(QDialog *dialog, QVBoxLayout *column, std::function<QString()> value)
{
    auto *save = new QPushButton(plainLabel(l10n().save()));
    save->setObjectName(QStringLiteral("save"));
    // Shared by the click handler and this coroutine, so the value outlives the dialog. It stays
    // empty unless Save is clicked.
    const auto result = std::make_shared<std::optional<QString>>();
    QObject::connect(save, &QPushButton::clicked, dialog, [dialog, value, result] {
        *result = value();
        dialog->accept();
    });
    column->addLayout(makeDialogButtons(dialog, {save}));
    co_await dialogOutcome(dialog);
    co_return *result;
}

} // namespace

// Saving a blank field returns an empty string, not none, so the caller has to tell the two apart.
// `current` is taken by value because the coroutine may outlast the caller's string.
QCoro::Task<std::optional<QString>> askProjectName(QWidget *parent, QString current)
{
    auto *dialog = new QDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QVBoxLayout *column = makeDialogColumn(dialog, l10n().editProject(), kPromptWidth);
    auto *caption = new QLabel(plainLabel(l10n().projectName()));
    column->addWidget(caption);
    auto *name = new QLineEdit(current);
    name->setObjectName(QStringLiteral("projectNameField"));
    column->addWidget(name);
    name->setFocus();
    const std::function<QString()> value = [name] { return name->text().trimmed(); };
    const std::optional<QString> saved = co_await savedValue(dialog, column, value);
    co_return saved;
}

QCoro::Task<std::optional<QString>> askMemberRole(QWidget *parent, QString current)
{
    auto *dialog = new QDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QVBoxLayout *column = makeDialogColumn(dialog, l10n().editMember(), kPromptWidth);
    column->addWidget(new QLabel(l10n().role()));
    auto *role = new QComboBox;
    role->setObjectName(QStringLiteral("roleChoice"));
    role->addItem(l10n().admin(), QStringLiteral("admin"));
    role->addItem(l10n().member(), QStringLiteral("member"));
    // Any role but "admin" preselects "member", "owner" included. The max keeps the index at 0
    // should findData return -1.
    role->setCurrentIndex(std::max(0, role->findData(current == QLatin1String("admin") ? current : QStringLiteral("member"))));
    column->addWidget(role);
    const std::function<QString()> value = [role] { return role->currentData().toString(); };
    const std::optional<QString> saved = co_await savedValue(dialog, column, value);
    co_return saved;
}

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

#include <memory>

namespace {

constexpr int kPromptWidth = 400;

} // namespace

QCoro::Task<std::optional<QString>> askProjectName(QWidget *parent, QString current)
{
    auto *dialog = new QDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QVBoxLayout *column = makeDialogColumn(dialog, QStringLiteral("Edit Project"), kPromptWidth);
    auto *caption = new QLabel(plainLabel(l10n().projectName()));
    column->addWidget(caption);
    auto *name = new QLineEdit(current);
    name->setObjectName(QStringLiteral("projectNameField"));
    column->addWidget(name);
    auto *save = new QPushButton(plainLabel(l10n().save()));
    save->setObjectName(QStringLiteral("save"));
    // Read when saved: the dialog goes once it closes.
    const auto result = std::make_shared<std::optional<QString>>();
    QObject::connect(save, &QPushButton::clicked, dialog, [dialog, name, result] {
        *result = name->text().trimmed();
        dialog->accept();
    });
    column->addLayout(makeDialogButtons(dialog, {save}));
    name->setFocus();
    co_await dialogOutcome(dialog);
    co_return *result;
}

QCoro::Task<std::optional<QString>> askMemberRole(QWidget *parent, QString current)
{
    auto *dialog = new QDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QVBoxLayout *column = makeDialogColumn(dialog, QStringLiteral("Edit Member"), kPromptWidth);
    column->addWidget(new QLabel(QStringLiteral("Role")));
    auto *role = new QComboBox;
    role->setObjectName(QStringLiteral("roleChoice"));
    role->addItem(l10n().admin(), QStringLiteral("admin"));
    role->addItem(l10n().member(), QStringLiteral("member"));
    role->setCurrentIndex(std::max(0, role->findData(current == QLatin1String("admin") ? current : QStringLiteral("member"))));
    column->addWidget(role);
    auto *save = new QPushButton(plainLabel(l10n().save()));
    save->setObjectName(QStringLiteral("save"));
    const auto result = std::make_shared<std::optional<QString>>();
    QObject::connect(save, &QPushButton::clicked, dialog, [dialog, role, result] {
        *result = role->currentData().toString();
        dialog->accept();
    });
    column->addLayout(makeDialogButtons(dialog, {save}));
    co_await dialogOutcome(dialog);
    co_return *result;
}

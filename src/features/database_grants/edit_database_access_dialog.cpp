/*
 * Edits the role and permission flags of one existing grant. The constructor fills a role box and
 * a checklist from the grant record, both inside one scroll area, and the save button accepts the
 * dialog; result() then reads the two controls. Role and flags are independent here: choosing
 * another role leaves the check boxes as they are.
 */
#include "features/database_grants/edit_database_access_dialog.h"

#include "features/database_grants/database_grant_permissions.h"
#include "features/database_grants/database_grant_texts.h"
#include "features/database_grants/database_permission_checklist.h"
#include "l10n/localization_scope.h"
#include "ui/dialog_frame.h"
#include "ui/dialog_outcome.h"
#include "ui/line_icons.h"
#include "ui/plain_label.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
constexpr int kEditDatabaseWidth = 560;
constexpr int kEditDatabaseHeight = 700;
} // namespace

EditDatabaseAccessDialog::EditDatabaseAccessDialog(const QJsonObject &grant, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("editDatabaseAccessDialog"));
    const AppLocalizations &t = l10n();
    QVBoxLayout *column = makeClosableDialogColumn(this, database_grant_texts::editTitle(), kEditDatabaseWidth,
                                                   lineIcon(LineIcon::Database, QColor(0x63, 0x66, 0xF1), 20));
    // The window height is fixed, so a long checklist scrolls inside the body instead of making
    // the dialog grow.
    setFixedHeight(kEditDatabaseHeight);
    auto *subtitle = new QLabel(database_grant_texts::label(grant) + QStringLiteral(" · ") +
                                database_grant_texts::accountName(grant));
    // Label and account name come from the grant record; plain text keeps markup in them from
    // being rendered.
    subtitle->setTextFormat(Qt::PlainText);
    subtitle->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(subtitle);

    auto *body = new QWidget;
    auto *fields = new QVBoxLayout(body);
    fields->setContentsMargins(0, 0, 0, 0);
    auto *roleCaption = new QLabel(plainLabel(t.appRole()));
    fields->addWidget(roleCaption);
    _role = new QComboBox;
    _role->setObjectName(QStringLiteral("databaseRole"));
    for (const QString &role : database_grants::roles())
        _role->addItem(database_grants::roleLabel(role), role);
    // A role outside the known list is appended as its own entry and selected, so saving does not
    // silently change it. With three known roles the extra one makes count() 4 and the chosen
    // index 4 - 1 = 3.
    const QString current = database_grant_texts::role(grant);
    const int index = _role->findData(current);
    if (index < 0)
        _role->addItem(current, current);
    _role->setCurrentIndex(index < 0 ? _role->count() - 1 : index);
    roleCaption->setBuddy(_role);
    fields->addWidget(_role);
    fields->addSpacing(8);
    fields->addWidget(new QLabel(plainLabel(t.permissions())));
    // A single group without a heading gives one plain list, unlike the grouped permissions
    // dialog.
    _checklist =
        new DatabasePermissionChecklist({{QString(), database_grants::permissionFlags()}},
                                        database_grants::withEveryFlag(database_grants::grantPermissions(grant)));
    fields->addWidget(_checklist);
    fields->addStretch();
    column->addWidget(makeDialogScrollArea(body), 1);

    auto *save = new QPushButton(plainLabel(t.saveAccess()));
    save->setObjectName(QStringLiteral("saveAccess"));
    column->addLayout(makeDialogButtons(this, {save}));
    connect(save, &QPushButton::clicked, this, &QDialog::accept);
}

EditDatabaseAccessDialog::Result EditDatabaseAccessDialog::result() const
{
    // The item's data holds the raw role value; its visible text is the label.
    return {_role->currentData().toString(), _checklist->permissions()};
}

QCoro::Task<std::optional<EditDatabaseAccessDialog::Result>> EditDatabaseAccessDialog::ask(QWidget *parent,
                                                                                           QJsonObject grant)
{
    co_return co_await acceptedResult(new EditDatabaseAccessDialog(grant, parent),
                                      [](EditDatabaseAccessDialog &dialog) { return dialog.result(); });
}

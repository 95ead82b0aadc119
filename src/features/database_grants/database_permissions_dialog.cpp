/*
 * Lets the user edit the permission flags that go with a role and hands back the edited map. The
 * constructor works out the starting map and gives it to a DatabasePermissionChecklist, which
 * holds the edits from then on; permissions() reads them from there. ask() joins showing the
 * dialog and reading its result in one awaitable call.
 */
#include "features/database_grants/database_permissions_dialog.h"

#include "features/database_grants/database_grant_permissions.h"
#include "features/database_grants/database_grant_texts.h"
#include "features/database_grants/database_permission_checklist.h"
#include "l10n/localization_scope.h"
#include "ui/dialog_frame.h"
#include "ui/dialog_outcome.h"
#include "ui/plain_label.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
constexpr int kPermissionsDialogWidth = 560;
}

DatabasePermissionsDialog::DatabasePermissionsDialog(const QJsonObject &permissions, const QString &role,
                                                     QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("databasePermissionsDialog"));
    // The given map wins over the role's defaults key by key: a default allow_write of true with a
    // given false starts as false, and a key the given map lacks keeps its default.
    QJsonObject start = database_grants::roleDefaults(role);
    for (auto it = permissions.begin(); it != permissions.end(); ++it)
        start.insert(it.key(), it.value());
    QVBoxLayout *column = makeDialogColumn(this, database_grant_texts::permissionsTitle(), kPermissionsDialogWidth);
    auto *subtitle = new QLabel(database_grant_texts::permissionsSubtitle(database_grants::roleLabel(role)));
    subtitle->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(subtitle);
    _checklist = new DatabasePermissionChecklist(database_grants::permissionGroups(), start);
    column->addWidget(makeDialogScrollArea(_checklist), 1);
    auto *apply = new QPushButton(plainLabel(l10n().applyPermissions()));
    apply->setObjectName(QStringLiteral("applyPermissions"));
    column->addLayout(makeDialogButtons(this, {apply}));
    connect(apply, &QPushButton::clicked, this, &QDialog::accept);
    // Without a parent the primary screen counts, and with no screen the height gets no limit. On
    // 1000 available pixels the limit is 1000 * 86 / 100 = 860; a longer checklist scrolls.
    if (const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        setMaximumHeight(screen->availableGeometry().height() * 86 / 100);
}

QJsonObject DatabasePermissionsDialog::permissions() const
{
    return _checklist->permissions();
}

QCoro::Task<std::optional<QJsonObject>> DatabasePermissionsDialog::ask(QWidget *parent, QJsonObject permissions,
                                                                       QString role)
{
    co_return co_await acceptedResult(new DatabasePermissionsDialog(permissions, role, parent),
                                      [](DatabasePermissionsDialog &dialog) { return dialog.permissions(); });
}

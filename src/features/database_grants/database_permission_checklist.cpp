/*
 * Builds one check box row per permission flag and keeps the boxes in step with a permission map.
 * The map is the truth and the boxes mirror it: a click goes to setPermission, which may change
 * other flags as well, and sync() then sets every box from the map again. The owning dialog reads
 * the outcome through permissions().
 */
#include "features/database_grants/database_permission_checklist.h"

#include "l10n/localization_scope.h"
#include "ui/plain_label.h"
#include "ui/themed_check_box.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

DatabasePermissionChecklist::DatabasePermissionChecklist(const QList<database_grants::PermissionGroup> &groups,
                                                         QJsonObject permissions, QWidget *parent)
    : QWidget(parent), _permissions(std::move(permissions))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    for (qsizetype g = 0; g < groups.size(); ++g) {
        const database_grants::PermissionGroup &group = groups.at(g);
        // The gap separates groups, so the first one starts flush with the top.
        if (g > 0)
            column->addSpacing(12);
        if (!group.heading.isEmpty()) {
            auto *heading = new QLabel(group.heading);
            heading->setStyleSheet(QStringLiteral("font-size: 9pt; font-weight: 600;"));
            column->addWidget(heading);
        }
        for (const QString &flag : group.flags) {
            auto *row = new QHBoxLayout;
            auto *box = new ThemedCheckBox;
            box->setObjectName(flag);
            box->setText(plainLabel(database_grants::flagDescription(flag)));
            row->addWidget(box, 1);
            // The server's privileges bind the member; the rest only the member's app.
            auto *who = new QLabel(database_grants::enforcedByServer(flag) ? l10n().enforcedByDatabaseServer()
                                                                           : l10n().appliedByMemberApp());
            who->setObjectName(flag + QStringLiteral("_applied"));
            who->setForegroundRole(QPalette::PlaceholderText);
            who->setStyleSheet(QStringLiteral("font-size: 8pt;"));
            row->addWidget(who);
            column->addLayout(row);
            _boxes.insert(flag, box);
            // clicked is sent for user input but not for setChecked, so the updates made by sync()
            // do not come back here. With toggled, each box that changes would re-enter this
            // handler.
            connect(box, &QCheckBox::clicked, this, [this, flag](bool checked) {
                database_grants::setPermission(_permissions, flag, checked);
                sync();
            });
        }
    }
    // New boxes start unchecked, so the given permissions show only after this first pass.
    sync();
}

void DatabasePermissionChecklist::sync()
{
    for (auto it = _boxes.cbegin(); it != _boxes.cend(); ++it)
        it.value()->setChecked(database_grants::flagOn(_permissions, it.key()));
}

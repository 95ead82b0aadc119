#pragma once

#include "features/database_grants/database_grant_permissions.h"

#include <QHash>
#include <QJsonObject>
#include <QWidget>

class QCheckBox;

// The database permission flags as check boxes, one row per flag with the
// flag's description and who applies it (the server's privileges or the
// member's app). Toggling one applies the dependency rules and shows the flags they changed.
class DatabasePermissionChecklist : public QWidget {
    Q_OBJECT
public:
    // Groups without a heading show their flags alone.
    DatabasePermissionChecklist(const QList<database_grants::PermissionGroup> &groups, QJsonObject permissions,
                                QWidget *parent = nullptr);

    const QJsonObject &permissions() const { return _permissions; }
    QCheckBox *box(const QString &flag) const { return _boxes.value(flag); }

private:
    void sync();

    QJsonObject _permissions;
    QHash<QString, QCheckBox *> _boxes;
};

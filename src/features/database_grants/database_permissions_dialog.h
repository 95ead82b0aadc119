#pragma once

#include <QDialog>
#include <QJsonObject>
#include <optional>
#include <qcoro/qcorotask.h>

class DatabasePermissionChecklist;

// "Database Permissions": the fourteen flags in their four groups, starting
// from the role's defaults overlaid with the given map (keys outside the list are carried through).
class DatabasePermissionsDialog : public QDialog {
    Q_OBJECT
public:
    DatabasePermissionsDialog(const QJsonObject &permissions, const QString &role, QWidget *parent = nullptr);

    QJsonObject permissions() const;
    DatabasePermissionChecklist *checklist() const { return _checklist; }

    // Opens the dialog; the edited map when applied, none when cancelled.
    static QCoro::Task<std::optional<QJsonObject>> ask(QWidget *parent, QJsonObject permissions, QString role);

private:
    DatabasePermissionChecklist *_checklist;
};

#pragma once

#include "core/task_scope.h"
#include "features/access_grants/access_permission_draft.h"

#include <QDialog>
#include <QJsonObject>
#include <optional>
#include <qcoro/qcorotask.h>

class AccessSummaryRow;
class QComboBox;

// "Edit RDP Access" / "Edit VNC Access": the member's app role, the account's
// privilege on the host and the grant's permission policy.
class EditRemoteDesktopAccessDialog : public QDialog {
    Q_OBJECT
public:
    explicit EditRemoteDesktopAccessDialog(const QJsonObject &grant, QWidget *parent = nullptr);

    // {"role", "server_privilege", "permissions"}.
    QJsonObject result() const;
    QComboBox *roleBox() const { return _role; }
    QComboBox *privilegeBox() const { return _privilege; }

    static QCoro::Task<std::optional<QJsonObject>> ask(QWidget *parent, QJsonObject grant);

private:
    QCoro::Task<> configurePermissions();

    bool _rdp;
    AccessPermissionDraft _draft;
    QComboBox *_role;
    QComboBox *_privilege;
    AccessSummaryRow *_permissionsRow;
    TaskScope _tasks;
};

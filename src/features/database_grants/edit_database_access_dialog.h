#pragma once

#include <QDialog>
#include <QJsonObject>
#include <optional>
#include <qcoro/qcorotask.h>

class DatabasePermissionChecklist;
class QComboBox;

// "Edit Database Access": the member's role and the fourteen flags of one
// grant, toggled by the same dependency rules as the permissions dialog. A flag the grant lacks starts off.
class EditDatabaseAccessDialog : public QDialog {
    Q_OBJECT
public:
    struct Result {
        QString role;
        QJsonObject permissions;
    };

    explicit EditDatabaseAccessDialog(const QJsonObject &grant, QWidget *parent = nullptr);

    Result result() const;
    DatabasePermissionChecklist *checklist() const { return _checklist; }
    QComboBox *roleBox() const { return _role; }

    static QCoro::Task<std::optional<Result>> ask(QWidget *parent, QJsonObject grant);

private:
    QComboBox *_role;
    DatabasePermissionChecklist *_checklist;
};

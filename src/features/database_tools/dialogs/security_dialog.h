/*
 * Declares a StatementDialog whose three overrides describe the permission change, next to a
 * coroutine that fills the catalogue area on its own schedule.
 */
#pragma once

#include "core/task_scope.h"
#include "features/database_services/runtime/database_browse_page.h"
#include "features/database_tools/dialogs/statement_dialog.h"
#include "features/database_services/profiles/database_profile.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QStackedLayout;

// Shows the security catalogue (users, roles, grants) and composes one grant or revoke
// with securityChangeSql. The catalogue loads while the change is composed.
class SecurityDialog : public StatementDialog {
    Q_OBJECT
public:
    // The catalogue arrives as a task that is already created, so this class needs no connection
    // of its own. A task can only be moved, hence the parameter by value.
    SecurityDialog(DatabaseEngine engine, TableRefMaker tableRef,
                   QCoro::Task<QList<DatabaseInspectionSection>> catalog, QWidget *parent = nullptr);

    void setAction(DatabasePermissionAction action);
    bool grantOption() const;

protected:
    QString buildSql() const override;
    QString previewHint() const override;
    void updateFields() override;

private:
    QCoro::Task<> loadCatalog(QCoro::Task<QList<DatabaseInspectionSection>> catalog);
    void showCatalog(const QList<DatabaseInspectionSection> &sections);
    void showCatalogFailure(const QString &text);
    bool isSql() const;
    DatabaseTableRef target() const;

    DatabaseEngine _engine;
    TableRefMaker _tableRef;
    DatabasePermissionAction _action = DatabasePermissionAction::grant;
    // The text handed to the dialect service; it follows _privilegeBox through the box's activated
    // signal.
    QString _privilege;
    QWidget *_catalog;
    QComboBox *_actionBox;
    QLineEdit *_principal;
    QComboBox *_privilegeBox;
    QLineEdit *_target;
    QCheckBox *_grantOption;
    QPushButton *_primary;
    // As the last member it is destroyed first, while the members that loadCatalog uses still
    // exist. Keep it at the end.
    TaskScope _tasks;
};

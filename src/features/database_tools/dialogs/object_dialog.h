#pragma once

#include "features/database_tools/dialogs/statement_dialog.h"
#include "features/database_services/profiles/database_profile.h"

class FormField;
class QComboBox;
class QLineEdit;
class QPushButton;

// Creates (from the engine's template) or drops one database object: a database, schema,
// view, procedure, function, trigger or sequence, as far as the engine offers it. Database
// and schema names are taken as they are; other kinds go through the screen's reference rule.
class ObjectDialog : public StatementDialog {
    Q_OBJECT
public:
    enum class Mode { create, drop };

    ObjectDialog(Mode mode, DatabaseEngine engine, TableRefMaker tableRef, QWidget *parent = nullptr);

    DatabaseObjectKind kind() const { return _kind; }
    void setKind(DatabaseObjectKind kind);
    // The source table (create: views and triggers) or trigger table (drop: PostgreSQL triggers).
    bool needsTable() const;

protected:
    QString buildSql() const override;
    QString previewHint() const override;
    void updateFields() override;

private:
    DatabaseTableRef objectRef(const QString &name) const;

    Mode _mode;
    DatabaseEngine _engine;
    TableRefMaker _tableRef;
    QList<DatabaseObjectKind> _kinds;
    DatabaseObjectKind _kind;
    QComboBox *_kindBox;
    FormField *_nameField;
    QLineEdit *_name;
    FormField *_tableField;
    QLineEdit *_table;
    QLabel *_triggerNote = nullptr;
    QPushButton *_primary;
};

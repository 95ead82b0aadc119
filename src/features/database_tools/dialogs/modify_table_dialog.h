/*
 * Declares a dialog that turns one chosen change of a table into SQL. _operation drives it:
 * layoutFields shows the inputs for that kind, and the buildSql override makes the statement from
 * them. The widgets are created once and kept for the dialog's life, so switching operations only
 * shows or hides them.
 */
#pragma once

#include "features/database/connection/meta_data_node.h"
#include "features/database_tools/dialogs/statement_dialog.h"
#include "features/database_services/profiles/database_profile.h"

class FormField;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// A new kind needs a case in the label, layout and SQL switches, plus a place in availableKinds
// and, if it removes something, in the destructive check.
enum class TableChangeKind {
    renameTable,
    truncateTable,
    dropTable,
    addColumn,
    renameColumn,
    dropColumn,
    createIndex,
    dropIndex,
    addForeignKey,
    dropForeignKey,
};

// One schema change of an existing table. The texts and selections outlive a change of
// operation, so what was typed for one carries over to the next.
class ModifyTableDialog : public StatementDialog {
    Q_OBJECT
public:
    ModifyTableDialog(DatabaseEngine engine, const MetaDataNode &tableNode, DatabaseTableRef table,
                      QWidget *parent = nullptr);

    static QList<TableChangeKind> availableKinds(DatabaseEngine engine);
    void setOperation(TableChangeKind kind);
    TableChangeKind operation() const { return _operation; }
    // In the order the chips were switched on.
    QStringList indexColumns() const { return _indexColumns; }

protected:
    QString buildSql() const override;
    QString previewHint() const override;
    void updateFields() override;

private:
    QString selectedColumn() const;
    void toggleIndexColumn(const QString &column, bool on);
    void layoutFields();

    DatabaseEngine _engine;
    DatabaseTableRef _table;
    QStringList _columns;
    TableChangeKind _operation = TableChangeKind::addColumn;
    QStringList _indexColumns;
    QString _onDelete = QStringLiteral("NO ACTION");

    QComboBox *_operationBox;
    QVBoxLayout *_fields;
    FormField *_nameField;
    QLineEdit *_name;
    FormField *_secondField;
    QLineEdit *_second;
    // Null, like _columnBox, when the table has no known columns.
    FormField *_columnField = nullptr;
    QComboBox *_columnBox = nullptr;
    QLabel *_noColumns;
    // Null, like _typeBox, when the dialect lists no column types.
    FormField *_typeField = nullptr;
    QComboBox *_typeBox = nullptr;
    QCheckBox *_allowNull;
    QLabel *_indexCaption;
    QWidget *_chips;
    QCheckBox *_unique;
    QWidget *_reference;
    QLineEdit *_referencedTable;
    QLineEdit *_referencedColumn;
    FormField *_onDeleteField;
    QComboBox *_onDeleteBox;
    QLabel *_warningText;
    QLabel *_destructive;
};

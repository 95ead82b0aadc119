/*
 * Declares a dialog whose state is a list of column definitions, with one row object editing each
 * of them. The overrides supply the statement and the preview texts, while the base class holds
 * the shared parts.
 */
#pragma once

#include "features/database_tools/dialogs/statement_dialog.h"
#include "features/database_services/profiles/database_profile.h"

#include <memory>
#include <vector>

class ColumnBuilderRow;
class QGridLayout;
class QLineEdit;
class QPushButton;

// Composes a new table (a collection on MongoDB) with createTableSql.
class CreateTableDialog : public StatementDialog {
    Q_OBJECT
public:
    CreateTableDialog(DatabaseEngine engine, TableRefMaker tableRef, QWidget *parent = nullptr);
    ~CreateTableDialog() override;

    QLineEdit *nameEdit() const { return _name; }
    const std::vector<std::unique_ptr<ColumnBuilderRow>> &rows() const { return _rows; }
    void addColumn();
    void removeColumn(int index);

protected:
    QString buildSql() const override;
    QString previewHint() const override;
    std::optional<QString> previewBefore() const override;

private:
    void rebuildRows();

    DatabaseEngine _engine;
    TableRefMaker _tableRef;
    QStringList _types;
    // unique_ptr: the rows keep a reference to their definition.
    std::vector<std::unique_ptr<DatabaseColumnDefinition>> _columns;
    // Declared after _columns, so the rows are destroyed before the definitions they refer to.
    std::vector<std::unique_ptr<ColumnBuilderRow>> _rows;
    QLineEdit *_name;
    // Stays null on MongoDB, where rebuildRows therefore returns at once.
    QGridLayout *_grid = nullptr;
};

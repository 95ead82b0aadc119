#pragma once

#include "core/task_scope.h"
#include "features/database_services/dialect/dialect_records.h"

#include <QDialog>
#include <memory>

class DatabaseSession;
class QStackedWidget;
class QTabWidget;

// "View Structure" of a table: its columns from the schema tree, then one tab per section
// the engine's inspection returns (indexes, keys, the definition), each failure in its tab.
class DatabaseTableInspector : public QDialog {
    Q_OBJECT
public:
    DatabaseTableInspector(DatabaseTableRef table, const QStringList &columns, const QStringList &types,
                           QWidget *parent = nullptr);

    // Starts the inspection, which keeps the session until it ends; the dialog shows a
    // progress line meanwhile.
    void load(std::shared_ptr<DatabaseSession> session);
    QTabWidget *tabs() const { return _tabs; }
    bool loading() const;

private:
    QCoro::Task<> inspect(std::shared_ptr<DatabaseSession> session);

    DatabaseTableRef _table;
    QStackedWidget *_body;
    QTabWidget *_tabs;
    TaskScope _tasks;
};

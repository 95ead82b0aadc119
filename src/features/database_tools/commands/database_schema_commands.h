#pragma once

#include "core/task_scope.h"
#include "features/database/connection/meta_data_node.h"
#include "features/database_tools/dialogs/dialog_parts.h"
#include "features/database_services/profiles/database_profile.h"

#include <QObject>
#include <functional>

class DatabaseSession;
class StatementDialog;
class QWidget;

// A name typed in a schema dialog as a reference of the profile: its database parameter and
// first active schema ("public" on PostgreSQL, "dbo" on SQL Server, the user on Oracle).
DatabaseTableRef databaseTableRef(const DatabaseProfile &profile, const QString &name);

// What a workspace screen lends the schema commands.
struct DatabaseSchemaHost {
    QWidget *window = nullptr;
    std::function<DatabaseProfile()> profile;
    std::function<bool(const QString &flag)> allows;
    std::function<DatabaseSession *()> session;
    std::function<void(const QString &status)> setStatus;
    // A new query tab with the text, made active.
    std::function<void(const QString &title, const QString &sql)> addQueryTab;
    // The screen's run command on the active tab (gate, confirmation, history, audit).
    std::function<QCoro::Task<>()> runActiveTab;
};

// Create table, modify table, create and drop object, users and permissions: each checks its
// flag and the engine, opens its dialog, and opens what the dialog composed in a new tab,
// running it through the screen's run command only when the dialog asked for that.
class DatabaseSchemaCommands : public QObject {
    Q_OBJECT
public:
    explicit DatabaseSchemaCommands(DatabaseSchemaHost host, QObject *parent = nullptr);

    QCoro::Task<> showCreateTable();
    QCoro::Task<> showModifyTable(MetaDataNode tableNode, DatabaseTableRef table);
    QCoro::Task<> showCreateObject();
    QCoro::Task<> showDropObject();
    QCoro::Task<> showSecurity();

private:
    // Shows the dialog, then opens (and maybe runs) its statement.
    QCoro::Task<> stage(StatementDialog *dialog, QString tabTitle);
    TableRefMaker tableRefMaker() const;

    DatabaseSchemaHost _host;
    TaskScope _tasks;
};

/*
 * Opens the dialogs that build table, object and permission statements and puts each result into a
 * new query tab. A command checks its permission flag and whether the engine fits, creates the
 * dialog and passes it to stage, which waits for it, reads its action and disposes of it. The
 * statement is run only when the action asks for that, and then through the host's active tab.
 */
#include "features/database_tools/commands/database_schema_commands.h"

#include "features/database_services/dialect/database_dialect_service.h"
#include "features/database_services/runtime/database_session.h"
#include "features/database_tools/dialogs/create_table_dialog.h"
#include "features/database_tools/dialogs/modify_table_dialog.h"
#include "features/database_tools/dialogs/object_dialog.h"
#include "features/database_tools/dialogs/security_dialog.h"
#include "l10n/localization_scope.h"
#include "ui/dialog_outcome.h"

#include <QPointer>

// Fills in the parts of a table's address that the engine uses: name, database and schema for
// PostgreSQL and SQL Server, name and schema for Oracle, name and database for MySQL and MongoDB,
// and the name alone for SQLite and Redis.
DatabaseTableRef databaseTableRef(const DatabaseProfile &profile, const QString &name)
{
    std::optional<QString> database;
    // A missing parameter leaves the database without a value, whereas one that is present but
    // empty is passed on as an empty string.
    if (profile.parameters.contains(QStringLiteral("database")))
        database = profile.parameters.value(QStringLiteral("database"));
    // With no first entry value(0) gives an empty string, which then falls back to public or dbo
    // below.
    const QString activeSchema = profile.activeSchemas.value(0);
    switch (profile.engine) {
    case DatabaseEngine::postgresql:
        return {name, database, activeSchema.isEmpty() ? QStringLiteral("public") : activeSchema};
    case DatabaseEngine::sqlServer:
        return {name, database, activeSchema.isEmpty() ? QStringLiteral("dbo") : activeSchema};
    case DatabaseEngine::oracle:
        // In Oracle a schema carries the name of its user, so the login name serves here and the
        // active schema is not consulted.
        return {name, std::nullopt, profile.username};
    case DatabaseEngine::mysql:
    case DatabaseEngine::mongodb:
        return {name, database, std::nullopt};
    case DatabaseEngine::sqlite:
    case DatabaseEngine::redis:
        break;
    }
    return {name};
}

DatabaseSchemaCommands::DatabaseSchemaCommands(DatabaseSchemaHost host, QObject *parent)
    : QObject(parent)
    , _host(std::move(host))
{
}

TableRefMaker DatabaseSchemaCommands::tableRefMaker() const
{
    // The profile is captured by value, so the maker does not depend on this object and keeps the
    // schema that was active when the dialog was created.
    return [profile = _host.profile()](const QString &name) { return databaseTableRef(profile, name); };
}

// Takes charge of a dialog made with new and schedules its deletion once the wait is over.
QCoro::Task<> DatabaseSchemaCommands::stage(StatementDialog *opened, QString tabTitle)
{
    const TaskScope::Guard guard = _tasks.guard();
    // Watches the dialog during the wait: if its window destroys it, the pointer turns null and
    // the command ends without a tab.
    QPointer<StatementDialog> dialog = opened;
    const int outcome = co_await dialogOutcome(dialog);
    const std::optional<CreateTableAction> action = dialog ? dialog->action() : std::nullopt;
    if (dialog)
        dialog->deleteLater();
    if (guard.cancelled() || outcome != QDialog::Accepted || !action)
        co_return;
    // The tab has to be added first, because runActiveTab takes no text and works on whichever tab
    // is active.
    _host.addQueryTab(tabTitle, action->statement);
    if (action->run)
        co_await _host.runActiveTab();
}

QCoro::Task<> DatabaseSchemaCommands::showCreateTable()
{
    const DatabaseProfile profile = _host.profile();
    if (!_host.allows(QStringLiteral("allow_ddl"))) {
        _host.setStatus(l10n().creatingTablesNotAllowed());
        co_return;
    }
    if (profile.engine == DatabaseEngine::redis) {
        _host.setStatus(l10n().redisTablesUnsupported());
        co_return;
    }
    co_await stage(new CreateTableDialog(profile.engine, tableRefMaker(), _host.window), l10n().createTable());
}

QCoro::Task<> DatabaseSchemaCommands::showModifyTable(MetaDataNode tableNode, DatabaseTableRef table)
{
    const DatabaseProfile profile = _host.profile();
    // The tree offers the command only with the flag; a shortcut past it does nothing.
    if (!_host.allows(QStringLiteral("allow_ddl")) || ModifyTableDialog::availableKinds(profile.engine).isEmpty())
        co_return;
    const QString title = l10n().modifyTableTitle(tableNode.value);
    co_await stage(new ModifyTableDialog(profile.engine, tableNode, table, _host.window), title);
}

QCoro::Task<> DatabaseSchemaCommands::showCreateObject()
{
    const DatabaseProfile profile = _host.profile();
    if (!_host.allows(QStringLiteral("allow_ddl"))) {
        _host.setStatus(l10n().creatingDatabaseObjectsNotAllowed());
        co_return;
    }
    // An engine without object kinds would leave the dialog nothing to offer, so the command stops
    // before creating it.
    if (DatabaseDialectService(profile.engine).objectKinds().isEmpty()) {
        _host.setStatus(l10n().redisDatabaseObjectsUnavailable());
        co_return;
    }
    co_await stage(new ObjectDialog(ObjectDialog::Mode::create, profile.engine, tableRefMaker(), _host.window),
                   l10n().createDatabaseObjectTitle());
}

QCoro::Task<> DatabaseSchemaCommands::showDropObject()
{
    const DatabaseProfile profile = _host.profile();
    if (!_host.allows(QStringLiteral("allow_ddl"))) {
        _host.setStatus(l10n().droppingDatabaseObjectsNotAllowed());
        co_return;
    }
    if (DatabaseDialectService(profile.engine).objectKinds().isEmpty()) {
        _host.setStatus(l10n().removableDatabaseObjectsUnavailable());
        co_return;
    }
    // The same dialog as for creating, in its drop mode; the drop statement goes through a query
    // tab as well.
    co_await stage(new ObjectDialog(ObjectDialog::Mode::drop, profile.engine, tableRefMaker(), _host.window),
                   l10n().dropDatabaseObjectTitle());
}

QCoro::Task<> DatabaseSchemaCommands::showSecurity()
{
    const DatabaseProfile profile = _host.profile();
    if (!_host.allows(QStringLiteral("allow_security"))) {
        _host.setStatus(l10n().usersPermissionsNotAllowed());
        co_return;
    }
    // The dialog is built from the session's security(), so without a session the command ends
    // silently, even before the SQLite message.
    DatabaseSession *session = _host.session();
    if (!session)
        co_return;
    if (profile.engine == DatabaseEngine::sqlite) {
        _host.setStatus(l10n().sqliteUsersPermissionsUnsupported());
        co_return;
    }
    co_await stage(new SecurityDialog(profile.engine, tableRefMaker(), session->security(), _host.window),
                   l10n().permissionChange());
}

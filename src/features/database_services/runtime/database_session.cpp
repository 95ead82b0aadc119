/*
 * Runs statements over one open connection and turns the driver's row streams into results, browse
 * pages, inspection tabs and CSV files. Table pages, inspection and explain go through query(),
 * which refuses changes in a read-only session, gathers batches into compact rows and rereads
 * MySQL's literal mode when a statement mentions it. That mode feeds the dialect that writes the
 * generated SQL. CSV export reads a stream of its own, and small lookups such as the primary key
 * go straight to the connection. The literal mode and the read-only mode are set up by separate
 * calls after construction, before user statements run.
 */
#include "features/database_services/runtime/database_session.h"

#include "features/database/sql/sql_definer.h"
#include "core/errors.h"
#include "core/failure_kind.h"
#include "features/database_services/engine_dialect.h"
#include "features/database_services/runtime/database_read_only.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

namespace {

// Keeps the header's order, so a column's index here is the index of its cell in a row.
QList<DatabaseResultColumn> resultColumnsOf(const QueryStreamItemHeader &header)
{
    QList<DatabaseResultColumn> columns;
    for (const BaseQueryColumn &column : header.columns)
        columns.append({column.name, dataTypeName(column.dataType)});
    return columns;
}

} // namespace

// Takes ownership of the connection and sends nothing. Until readLiteralMode() and enterReadOnly()
// are awaited, the session knows neither the server's literal mode nor that it should refuse
// changes.
DatabaseSession::DatabaseSession(DatabaseProfile profile, std::unique_ptr<ConnectionWrapper> connection)
    : _profile(std::move(profile)), _connection(std::move(connection))
{
}

// Built anew on each call instead of being kept, so a change of the MySQL literal mode reaches the
// next generated statement.
DatabaseDialectService DatabaseSession::dialect() const
{
    return DatabaseDialectService(_profile.engine, _mysqlBackslashEscapes);
}

// Backslash escapes count as on unless the session's sql_mode names NO_BACKSLASH_ESCAPES:
// "STRICT_TRANS_TABLES,NO_BACKSLASH_ESCAPES" turns them off, "ANSI_QUOTES" leaves them on. No row
// or no text is read as an empty mode, so they stay on. Other engines return at once without a
// round trip. This asks the connection directly because query() itself calls this method after a
// statement that mentions sql_mode.
QCoro::Task<> DatabaseSession::readLiteralMode()
{
    if (_profile.engine != DatabaseEngine::mysql)
        co_return;
    const BaseQueryResult mode = co_await _connection->query(QStringLiteral("SELECT @@SESSION.sql_mode"), 1);
    const std::optional<QString> text =
        mode.rows.isEmpty() || mode.rows.first().values.isEmpty() ? std::nullopt : mode.rows.first().values.first().asString();
    _mysqlBackslashEscapes = !text.value_or(QString()).contains(QStringLiteral("NO_BACKSLASH_ESCAPES"), Qt::CaseInsensitive);
}

// The dialect's query gives one row per key column: its name, then "1" when the column belongs in
// the rounded list. Rows (id, 0) and (created, 1) give the columns id, created and the rounded
// list created. The key keeps the order of the rows. It is empty both when the dialect has no such
// query and when the query finds nothing.
QCoro::Task<DatabaseTableKey> DatabaseSession::primaryKey(DatabaseTableRef table)
{
    const QString sql = dialect().primaryKeySql(table);
    DatabaseTableKey key;
    if (sql.isEmpty())
        co_return key;
    // A few rows read whole: one round trip, as a small query.
    const BaseQueryResult result = co_await _connection->query(sql);
    for (const QueryResultRow &row : result.rows) {
        const QString column = row.values.value(0).asString().value_or(QString());
        key.columns.append(column);
        // This compares an optional with a text: a cell without text is not equal to "1", so its
        // column is not marked.
        if (row.values.value(1).asString() == QStringLiteral("1"))
            key.rounded.append(column);
    }
    co_return key;
}

// The flag is set only after the server has accepted the mode. If the statement fails, the
// exception leaves the flag off and reaches the caller, who must not go on using the session as a
// read-only one. An engine without such a statement gets the flag alone, and then the checks in
// refuseChange() are what holds changes back.
QCoro::Task<> DatabaseSession::enterReadOnly()
{
    const QString enter = database_read_only::enterStatement(_profile.engine);
    if (!enter.isEmpty())
        co_await _connection->query(enter, 1);
    _readOnly = true;
}

// Throws StateError for a statement a read-only session must not run and returns quietly
// otherwise. The check of the text needs no server and comes first. On Redis, which has no
// read-only statement to enter, the command is judged as well, and only if the text check has not
// refused already. query() awaits this before it opens a stream, so a refused statement is not
// sent.
QCoro::Task<> DatabaseSession::refuseChange(QString statement)
{
    bool refused = database_read_only::undoes(_profile.engine, statement);
    if (!refused && _profile.engine == DatabaseEngine::redis)
        refused = co_await redisCommandChanges(statement);
    if (refused)
        throw StateError(FailureKind::DatabaseReadOnlySession,
                         QStringLiteral("This session is read-only; the statement would change the database or its mode."));
}

// Runs one statement and gathers its rows. A limit of 250 asks the stream for some rows and stops
// at 250; 0 or less means no limit, and the stream is told that all rows are wanted. The arguments
// are taken by value because the coroutine still needs them after its first suspension, when the
// caller's own may be gone. A failure while reading raises and the rows gathered so far are
// dropped.
QCoro::Task<DatabaseQueryResult> DatabaseSession::query(QString statement, int limit, QueryProgress progress)
{
    if (_readOnly)
        co_await refuseChange(statement);
    QElapsedTimer timer;
    timer.start();
    std::optional<int> rowLimit;
    if (limit > 0)
        rowLimit = limit;
    DatabaseQueryResult result;
    result.id = newUuid();
    // Each batch goes into the compact rows as it arrives: no row is held twice.
    const QueryRowsSink rows = [&](const QueryStreamItemHeader &header, const DbRowBatch &batch, int count) {
        // The columns are filled in at the first batch so that progress sees headings together
        // with rows.
        if (result.columns.isEmpty())
            result.columns = resultColumnsOf(header);
        result.rows.appendBatch(batch, count);
        // Progress gets the growing result itself, with the time so far. A receiver that keeps it
        // must copy it; the copy shares the rows and stays as it was when later batches arrive.
        if (progress && count > 0) {
            result.elapsed = std::chrono::microseconds(timer.nsecsElapsed() / 1000);
            progress(result);
        }
    };
    // Only a statement read to its end repays a round trip spent to fetch its rows faster.
    const std::unique_ptr<QueryStream> stream =
        _connection->queryStream(statement, rowLimit, rowLimit ? RowsWanted::some : RowsWanted::all);
    const QueryStreamItemHeader header = co_await readQueryStream(*stream, rowLimit, rows);
    // Set again from the header returned at the end, which also covers a statement that gave no
    // batch and so never reached the sink above.
    result.columns = resultColumnsOf(header);
    result.affectedRows = header.affectedRows;
    // Cancelling is not an exception here: the rows read so far are returned with this flag set.
    // exportCsv() throws instead.
    result.cancelled = header.cancelled;
    result.elapsed = std::chrono::microseconds(timer.nsecsElapsed() / 1000);
    // A statement may change how the server reads literals from now on.
    if (_profile.engine == DatabaseEngine::mysql && statement.contains(QStringLiteral("sql_mode"), Qt::CaseInsensitive))
        co_await readLiteralMode();
    co_return result;
}

QString DatabaseSession::browsePageSql(const DatabaseTableRef &table, bool descending,
                                       const std::optional<DatabaseBrowseFilter> &filter, int limit, int offset,
                                       const std::optional<QString> &orderBy) const
{
    return dialect().browsePageSql(table, descending, filter, limit, offset, orderBy);
}

// Redis pages by cursor and leaves the order and the offset unused; the other engines page by
// limit and offset and leave the cursor unused. For those the page carries the SQL it was read
// with, and the page size is passed to the dialect that writes this SQL, not to query().
QCoro::Task<DatabaseBrowsePage> DatabaseSession::browsePage(DatabaseTableRef table, bool descending,
                                                            std::optional<DatabaseBrowseFilter> filter, int limit,
                                                            int offset, std::optional<QString> cursor,
                                                            std::optional<QString> orderBy)
{
    DatabaseBrowsePage page;
    if (_profile.engine == DatabaseEngine::redis) {
        page = co_await redisKeyPage(table, filter, limit, cursor);
        co_return page;
    }
    page.sql = browsePageSql(table, descending, filter, limit, offset, orderBy);
    page.result = co_await query(page.sql);
    co_return page;
}

// Judged from the text by the connection's parser, without waiting for the server.
bool DatabaseSession::isDangerous(const QString &statement) const
{
    return _connection->parser(statement)->isDangerousSQL();
}

// Gives one section per query, in the order of the queries, each with either a result or an error.
// A failing query does not make the whole call fail. The running queries use this session, so it
// must live until the returned task ends.
QCoro::Task<QList<DatabaseInspectionSection>> DatabaseSession::runSections(QList<DatabaseInspectionQuery> queries,
                                                                           int limit)
{
    // Started together, awaited in order: each query's failure stays in its own section.
    std::vector<QCoro::Task<DatabaseQueryResult>> running;
    // A QCoro task starts when its function is called, so this loop launches the queries before
    // the first one is awaited.
    for (const DatabaseInspectionQuery &inspection : queries)
        running.push_back(query(inspection.sql, limit));
    QList<DatabaseInspectionSection> sections;
    for (qsizetype i = 0; i < queries.size(); ++i) {
        DatabaseInspectionSection section{queries.at(i).section, std::nullopt, nullptr};
        try {
            // A task that failed while an earlier one was awaited keeps its exception until this
            // line raises it, so it lands in the right section.
            section.result = co_await std::move(running[size_t(i)]);
        } catch (...) {
            section.error = std::current_exception();
        }
        sections.append(std::move(section));
    }
    co_return sections;
}

// Each section reads at most 250 rows, so a large table cannot flood the inspector.
QCoro::Task<QList<DatabaseInspectionSection>> DatabaseSession::inspectTable(DatabaseTableRef table)
{
    co_return co_await runSections(dialect().inspectionQueries(table), 250);
}

namespace {

using Section = DatabaseCatalogSection;

// The queries behind the security tabs, in tab order. Columns are renamed to short common names
// such as name, grantee and privilege where the engines have a counterpart, though their sets
// still differ.
QList<DatabaseInspectionQuery> securityQueries(DatabaseEngine engine)
{
    switch (engine) {
    case DatabaseEngine::mysql:
        // The users query must stay first: security() replaces the first entry when the server is
        // MariaDB.
        return {{Section::users, "SELECT User AS name, Host AS host, plugin, account_locked FROM mysql.user ORDER BY User, Host"},
                {Section::objectGrants,
                 "SELECT GRANTEE AS grantee, TABLE_SCHEMA AS db, TABLE_NAME AS object_name, PRIVILEGE_TYPE AS privilege, "
                 "IS_GRANTABLE AS is_grantable FROM information_schema.TABLE_PRIVILEGES ORDER BY GRANTEE, TABLE_SCHEMA, "
                 "TABLE_NAME, PRIVILEGE_TYPE"},
                {Section::databaseGrants,
                 "SELECT GRANTEE AS grantee, TABLE_SCHEMA AS db, PRIVILEGE_TYPE AS privilege, IS_GRANTABLE AS is_grantable "
                 "FROM information_schema.SCHEMA_PRIVILEGES ORDER BY GRANTEE, TABLE_SCHEMA, PRIVILEGE_TYPE"}};
    case DatabaseEngine::postgresql:
        // Grants on the system schemas are left out, as they would bury those on the user's own
        // tables.
        return {{Section::roles, "SELECT rolname AS name, rolcanlogin AS can_login, rolsuper AS superuser, rolcreatedb AS "
                          "create_database, rolcreaterole AS create_role, rolvaliduntil AS valid_until FROM pg_roles "
                          "ORDER BY rolname"},
                {Section::objectGrants,
                 "SELECT grantee, table_schema AS schema, table_name AS object_name, privilege_type AS privilege, "
                 "is_grantable FROM information_schema.role_table_grants WHERE table_schema NOT IN ('pg_catalog', "
                 "'information_schema') ORDER BY grantee, table_schema, table_name, privilege_type"},
                {Section::roleMembership,
                 "SELECT role.rolname AS role, member.rolname AS member, membership.admin_option FROM pg_auth_members "
                 "membership JOIN pg_roles role ON role.oid = membership.roleid JOIN pg_roles member ON member.oid = "
                 "membership.member ORDER BY role.rolname, member.rolname"}};
    case DatabaseEngine::oracle:
        // These views show what the connected user may see, and user_role_privs only that user's
        // own roles, so no administrator rights are needed.
        return {{Section::users, "SELECT username AS name, account_status, default_tablespace, temporary_tablespace, created "
                          "FROM all_users ORDER BY username"},
                {Section::objectGrants, "SELECT grantee, owner AS schema, table_name AS object_name, privilege, grantable FROM "
                                  "all_tab_privs ORDER BY grantee, owner, table_name, privilege"},
                {Section::roleGrants, "SELECT grantee, granted_role AS role, admin_option, default_role FROM user_role_privs "
                                "ORDER BY grantee, granted_role"}};
    case DatabaseEngine::sqlServer:
        // The LEFT JOIN keeps permissions that concern no object, such as CONNECT on the database;
        // their schema and object name are NULL. An inner join would drop them.
        return {{Section::principals,
                 "SELECT name, type_desc AS type, authentication_type_desc AS authentication, default_schema_name, "
                 "create_date, modify_date FROM sys.database_principals WHERE type IN ('S', 'U', 'G', 'R', 'E', 'X') AND "
                 "name NOT LIKE '##%' ORDER BY name"},
                {Section::permissions,
                 "SELECT principal.name AS principal, permission.state_desc AS state, permission.permission_name AS "
                 "permission, schema_name(obj.schema_id) AS schema, obj.name AS object_name FROM sys.database_permissions "
                 "permission JOIN sys.database_principals principal ON permission.grantee_principal_id = "
                 "principal.principal_id LEFT JOIN sys.objects obj ON permission.major_id = obj.object_id ORDER BY "
                 "principal.name, schema, object_name, permission.permission_name"},
                {Section::roleMembership,
                 "SELECT role.name AS role, member.name AS member FROM sys.database_role_members membership JOIN "
                 "sys.database_principals role ON membership.role_principal_id = role.principal_id JOIN "
                 "sys.database_principals member ON membership.member_principal_id = member.principal_id ORDER BY "
                 "role.name, member.name"}};
    case DatabaseEngine::sqlite:
        // SQLite has no accounts or grants, so the list is empty and no query is sent.
        return {};
    case DatabaseEngine::redis:
        return {{Section::users, "ACL USERS"}, {Section::rules, "ACL LIST"}};
    case DatabaseEngine::mongodb:
        return {{Section::users, "db.getUsers()"}, {Section::roles, "db.getRoles({showPrivileges: true, showBuiltinRoles: false})"}};
    }
    // Reached only for a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a new engine is not handled.
    return {};
}

// The queries behind the object tabs, in tab order. For MySQL, PostgreSQL and Oracle, system
// schemas are filtered out so that the row limit is spent on the user's own objects.
QList<DatabaseInspectionQuery> objectQueries(DatabaseEngine engine)
{
    // These lists bring their own parentheses because they replace %1 as they stand: "NOT IN %1"
    // becomes "NOT IN ('pg_catalog', 'information_schema')".
    const char *mysqlSystem = "('mysql', 'sys', 'performance_schema', 'information_schema')";
    const char *pgSystem = "('pg_catalog', 'information_schema')";
    switch (engine) {
    case DatabaseEngine::mysql:
        return {{Section::views, QStringLiteral("SELECT table_schema AS db, table_name AS name, view_definition AS definition, "
                                         "check_option, is_updatable FROM information_schema.views WHERE table_schema NOT "
                                         "IN %1 ORDER BY table_schema, table_name")
                              .arg(QLatin1String(mysqlSystem))},
                {Section::routines, QStringLiteral("SELECT routine_schema AS db, routine_name AS name, routine_type AS type, "
                                            "data_type AS return_type, routine_definition AS definition FROM "
                                            "information_schema.routines WHERE routine_schema NOT IN %1 ORDER BY "
                                            "routine_schema, routine_name")
                                 .arg(QLatin1String(mysqlSystem))},
                {Section::triggers, QStringLiteral("SELECT trigger_schema AS db, trigger_name AS name, event_object_table AS "
                                            "table_name, action_timing AS timing, event_manipulation AS event, "
                                            "action_statement AS definition FROM information_schema.triggers WHERE "
                                            "trigger_schema NOT IN %1 ORDER BY trigger_schema, trigger_name")
                                 .arg(QLatin1String(mysqlSystem))},
                {Section::events, QStringLiteral("SELECT event_schema AS db, event_name AS name, status, event_type, execute_at, "
                                          "interval_value, interval_field, event_definition AS definition FROM "
                                          "information_schema.events WHERE event_schema NOT IN %1 ORDER BY event_schema, "
                                          "event_name")
                               .arg(QLatin1String(mysqlSystem))}};
    case DatabaseEngine::postgresql:
        return {{Section::views, QStringLiteral("SELECT table_schema AS schema, table_name AS name, view_definition AS definition "
                                         "FROM information_schema.views WHERE table_schema NOT IN %1 ORDER BY "
                                         "table_schema, table_name")
                              .arg(QLatin1String(pgSystem))},
                {Section::routines, QStringLiteral("SELECT routine_schema AS schema, routine_name AS name, routine_type AS type, "
                                            "data_type AS return_type, routine_definition AS definition FROM "
                                            "information_schema.routines WHERE routine_schema NOT IN %1 ORDER BY "
                                            "routine_schema, routine_name")
                                 .arg(QLatin1String(pgSystem))},
                {Section::triggers, QStringLiteral("SELECT trigger_schema AS schema, trigger_name AS name, event_object_table AS "
                                            "table_name, action_timing AS timing, event_manipulation AS event, "
                                            "action_statement AS definition FROM information_schema.triggers WHERE "
                                            "trigger_schema NOT IN %1 ORDER BY trigger_schema, trigger_name")
                                 .arg(QLatin1String(pgSystem))},
                {Section::sequences, QStringLiteral("SELECT sequence_schema AS schema, sequence_name AS name, data_type, "
                                             "start_value, minimum_value, maximum_value, increment FROM "
                                             "information_schema.sequences WHERE sequence_schema NOT IN %1 ORDER BY "
                                             "sequence_schema, sequence_name")
                                  .arg(QLatin1String(pgSystem))}};
    case DatabaseEngine::oracle:
        return {{Section::views, "SELECT owner AS schema, view_name AS name, text AS definition FROM all_views WHERE owner NOT IN "
                          "('SYS', 'SYSTEM') ORDER BY owner, view_name"},
                {Section::routines, "SELECT owner AS schema, object_name AS name, object_type AS type, status, last_ddl_time FROM "
                             "all_objects WHERE object_type IN ('PROCEDURE', 'FUNCTION', 'PACKAGE') AND owner NOT IN "
                             "('SYS', 'SYSTEM') ORDER BY owner, object_name"},
                {Section::triggers, "SELECT owner AS schema, trigger_name AS name, table_name, trigger_type, triggering_event, "
                             "status, trigger_body AS definition FROM all_triggers WHERE owner NOT IN ('SYS', 'SYSTEM') "
                             "ORDER BY owner, trigger_name"},
                {Section::sequences, "SELECT sequence_owner AS schema, sequence_name AS name, min_value, max_value, increment_by, "
                              "last_number FROM all_sequences WHERE sequence_owner NOT IN ('SYS', 'SYSTEM') ORDER BY "
                              "sequence_owner, sequence_name"}};
    case DatabaseEngine::sqlServer:
        // A routine of type P is shown as PROCEDURE, and FN, IF and TF as FUNCTION. The LEFT JOINs
        // in the triggers query keep triggers that belong to the database and not to a table;
        // their schema and table name are NULL.
        return {{Section::views, "SELECT s.name AS schema, v.name, OBJECT_DEFINITION(v.object_id) AS definition FROM sys.views v "
                          "JOIN sys.schemas s ON v.schema_id = s.schema_id ORDER BY s.name, v.name"},
                {Section::routines, "SELECT s.name AS schema, o.name, CASE WHEN o.type = 'P' THEN 'PROCEDURE' ELSE 'FUNCTION' "
                             "END AS type, OBJECT_DEFINITION(o.object_id) AS definition FROM sys.objects o JOIN "
                             "sys.schemas s ON o.schema_id = s.schema_id WHERE o.type IN ('P', 'FN', 'IF', 'TF') ORDER BY "
                             "s.name, o.name"},
                {Section::triggers, "SELECT s.name AS schema, tr.name, OBJECT_NAME(tr.parent_id) AS table_name, tr.is_disabled, "
                             "OBJECT_DEFINITION(tr.object_id) AS definition FROM sys.triggers tr LEFT JOIN sys.objects o "
                             "ON tr.parent_id = o.object_id LEFT JOIN sys.schemas s ON o.schema_id = s.schema_id ORDER BY "
                             "s.name, tr.name"},
                {Section::sequences, "SELECT SCHEMA_NAME(schema_id) AS schema, name, start_value, increment, minimum_value, "
                              "maximum_value, current_value FROM sys.sequences ORDER BY schema, name"}};
    case DatabaseEngine::sqlite:
        // Indexes that SQLite makes itself for UNIQUE and PRIMARY KEY constraints have no SQL
        // text, so the last query skips them.
        return {{Section::views, "SELECT name, sql AS definition FROM sqlite_master WHERE type = 'view' ORDER BY name"},
                {Section::triggers, "SELECT name, tbl_name AS table_name, sql AS definition FROM sqlite_master WHERE type = "
                             "'trigger' ORDER BY name"},
                {Section::indexes, "SELECT name, tbl_name AS table_name, sql AS definition FROM sqlite_master WHERE type = "
                            "'index' AND sql IS NOT NULL ORDER BY name"}};
    case DatabaseEngine::redis:
        return {};
    case DatabaseEngine::mongodb:
        return {{Section::views, "db.getCollectionInfos({type: \"view\"})"}};
    }
    return {};
}

// Trims the text, then removes one semicolon at its very end: "SELECT 1;" becomes "SELECT 1",
// "SELECT 1;;" becomes "SELECT 1;", and ";" becomes empty. A semicolon followed by a comment
// stays.
QString withoutTrailingSemicolon(const QString &statement)
{
    static const QRegularExpression trailing(QStringLiteral(";\\s*$"));
    QString text = statement.trimmed();
    const QRegularExpressionMatch match = trailing.match(text);
    if (match.hasMatch())
        text.truncate(match.capturedStart());
    return text;
}

// One CSV field in UTF-8: quoted when it holds a comma, a quote or a line break.
void appendCsvField(QByteArray &line, QByteArrayView field)
{
    if (!field.contains(',') && !field.contains('"') && !field.contains('\r') && !field.contains('\n')) {
        line.append(field);
        return;
    }
    line.append('"');
    // A quote inside the field is doubled, so a"b is written as "a""b". Going byte by byte is
    // right for UTF-8, where the byte of an ASCII character does not occur inside a longer one.
    for (const char c : field) {
        if (c == '"')
            line.append('"');
        line.append(c);
    }
    line.append('"');
}

// A short write counts as a failure just like the -1 of an error, so a truncated batch cannot pass
// unnoticed. The exception makes exportCsv() drop the file.
void writeCsv(QSaveFile &file, const QByteArray &lines)
{
    if (file.write(lines) != lines.size())
        throw AppError(FailureKind::LocalCouldNotWrite, file.errorString(), {file.fileName()}, file.errorString());
}

} // namespace

// The version is asked for outside runSections(), so if that fails the whole call fails and not
// just one section.
QCoro::Task<QList<DatabaseInspectionSection>> DatabaseSession::security()
{
    QList<DatabaseInspectionQuery> queries = securityQueries(_profile.engine);
    if (_profile.engine == DatabaseEngine::mysql) {
        // MariaDB keeps an account's lock in mysql.global_priv's JSON; its mysql.user has no
        // account_locked column.
        const QString version = co_await _connection->version();
        // Only the users query is exchanged, and it keeps the column names and the Y or N values
        // of the MySQL one. An account whose JSON has no account_locked compares as NULL and gives
        // N.
        if (version.contains(QLatin1String("MariaDB"), Qt::CaseInsensitive))
            queries.first().sql = QStringLiteral(
                "SELECT User AS name, Host AS host, JSON_VALUE(Priv, '$.plugin') AS plugin, "
                "IF(JSON_EXTRACT(Priv, '$.account_locked') = 'true', 'Y', 'N') AS account_locked "
                "FROM mysql.global_priv ORDER BY User, Host");
    }
    co_return co_await runSections(queries, kDefaultLimit);
}

// Engines without object queries, such as Redis, give an empty list with nothing sent.
QCoro::Task<QList<DatabaseInspectionSection>> DatabaseSession::objects()
{
    co_return co_await runSections(objectQueries(_profile.engine), kDefaultLimit);
}

// Gives the engine's plan as an ordinary result. SQL Server needs a session setting around the
// statement, Oracle stores the plan and reads it back, and the rest use a statement from the
// dialect. The refusals come first, so an unsupported engine or an empty text costs no round trip.
QCoro::Task<DatabaseQueryResult> DatabaseSession::explain(QString statement)
{
    if (_profile.engine == DatabaseEngine::redis)
        throw UnsupportedOperationError(FailureKind::DatabaseExplainUnsupported,
                                        QStringLiteral("Redis does not expose query plans."));
    const QString text = withoutTrailingSemicolon(statement);
    // Checked after the semicolon is gone, so a lone ";" counts as empty too.
    if (text.isEmpty())
        throw FormatError(FailureKind::DatabaseQueryRequired, QStringLiteral("A query is required."));
    if (_profile.engine == DatabaseEngine::sqlServer || _profile.engine == DatabaseEngine::oracle) {
        // The plan commands cover one statement; a second one would run for real.
        if (statementCountOf(_profile.engine, text) > 1)
            throw FormatError(FailureKind::DatabaseExplainOneStatement,
                              QStringLiteral("Explain one statement at a time."));
    }
    if (_profile.engine == DatabaseEngine::sqlServer) {
        // SQL Server wants this setting alone in its batch, hence three separate calls. While it
        // is on, statements return their plan and are not run.
        co_await query(QStringLiteral("SET SHOWPLAN_ALL ON;"));
        std::exception_ptr failure;
        DatabaseQueryResult result;
        try {
            result = co_await query(text);
        } catch (...) {
            failure = std::current_exception();
        }
        // Sent after a failure as well: left on, the setting would make later statements of this
        // session return plans where rows are expected. The failure waits in an exception_ptr
        // because a catch block cannot co_await.
        co_await query(QStringLiteral("SET SHOWPLAN_ALL OFF;"));
        if (failure)
            std::rethrow_exception(failure);
        co_return result;
    }
    if (_profile.engine == DatabaseEngine::oracle) {
        // The plan is written to the plan table, and DISPLAY() without arguments shows the one
        // explained last. The two calls must therefore stay in this order on the same connection.
        co_await query(QStringLiteral("EXPLAIN PLAN FOR ") + text);
        co_return co_await query(QStringLiteral("SELECT PLAN_TABLE_OUTPUT FROM TABLE(DBMS_XPLAN.DISPLAY())"));
    }
    co_return co_await query(dialect().explainSql(text));
}

// Writes a heading line and then the rows as they arrive, so memory holds about one batch at a
// time instead of the whole result. Returns the number of data rows, without the heading. On a
// failure or a cancel it throws, and a file already at the path keeps its content.
QCoro::Task<qint64> DatabaseSession::exportCsv(QString statement, QString path)
{
    // QSaveFile writes beside the target and renames only on commit.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw AppError(FailureKind::LocalCouldNotWrite, file.errorString(), {file.fileName()}, file.errorString());
    std::unique_ptr<QueryStream> stream = _connection->queryStream(statement, std::nullopt, RowsWanted::all);
    qint64 rows = 0;
    std::exception_ptr failure;
    try {
        while (true) {
            const std::optional<QueryStreamItem> item = co_await stream->next();
            if (!item)
                break;
            // A stream gives a header, batches of rows, or a third kind of item, which is taken as
            // a cancel below.
            if (const auto *header = std::get_if<QueryStreamItemHeader>(&*item)) {
                QByteArray line;
                for (qsizetype i = 0; i < header->columns.size(); ++i) {
                    if (i > 0)
                        line.append(',');
                    appendCsvField(line, header->columns.at(i).name.toUtf8());
                }
                writeCsv(file, line.append('\n'));
            } else if (const auto *batch = std::get_if<QueryStreamItemRows>(&*item)) {
                // One write per batch; a NULL is an empty field.
                QByteArray lines;
                QByteArray cell;
                const DbRowBatch &rowsIn = batch->rows;
                for (int row = 0; row < rowsIn.rowCount(); ++row) {
                    const int first = rowsIn.firstCell(row);
                    // A batch numbers its cells through all its rows: a row whose first cell is 6
                    // and that has 3 cells covers 6, 7 and 8, with a comma before 7 and 8. The
                    // count is the row's own, not the header's.
                    for (int index = first; index < first + rowsIn.cellCount(row); ++index) {
                        if (index > first)
                            lines.append(',');
                        // resize(0) empties the buffer but keeps its memory, so the one buffer
                        // serves cell after cell without a new allocation each time.
                        cell.resize(0);
                        rowsIn.appendText(index, cell);
                        appendCsvField(lines, cell);
                    }
                    lines.append('\n');
                }
                writeCsv(file, lines);
                // Counted only after the batch has been written.
                rows += rowsIn.rowCount();
            } else {
                // Thrown inside the try, so a cancel takes the same way out as a failure and
                // leaves no partial file.
                throw QueryCancelledException();
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Marks the save as failed, so the temporary file is discarded and never takes the
        // target's place.
        file.cancelWriting();
        std::rethrow_exception(failure);
    }
    // Buffered data may reach the disk only here, so this can fail although the writes before it
    // succeeded. The row count is returned only once the file is in place.
    if (!file.commit())
        throw AppError(FailureKind::LocalCouldNotWrite, file.errorString(), {file.fileName()}, file.errorString());
    co_return rows;
}

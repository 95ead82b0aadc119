/*
 * Connects to SQL Server and reads its catalogue into a tree of databases, schemas, tables and
 * columns. The connection string is built from the profile with defaults for whatever is not set.
 * For the tree, the databases are listed first, and then each one is read through names qualified
 * with its own database, so the session never has to switch. A failure in one database is recorded
 * on its node and does not stop the others. What the rest of the program calls the current schema
 * is here the current database.
 */
#include "features/database/engines/mssql_connection.h"

#include "core/errors.h"
#include "features/database/engines/catalog_rows.h"
#include "features/database/engines/data_type_mapping.h"
#include "features/database/engines/uri_builder.h"
#include "features/database/native/dbnative_api.h"

#include <algorithm>

namespace {

// Both lists must be in lower case, since the queries compare them with LOWER(name).
const QString kMssqlSystemDatabases = QStringLiteral("N'tempdb', N'model', N'msdb'");
const QString kMssqlSystemSchemas = QStringLiteral(
    "N'db_accessadmin', N'db_backupoperator', N'db_datareader', N'db_datawriter', N'db_ddladmin', "
    "N'db_denydatareader', N'db_denydatawriter', N'db_owner', N'db_securityadmin', N'guest', "
    "N'information_schema', N'sys'");

} // namespace

// The password is percent-encoded because characters such as "@" or "/" would otherwise end its
// part of the URI. The database travels as a query option, so the path stays empty.
QString MSSQLConnection::dsn(const ConnectValue &value)
{
    // Without a setting of its own a profile verifies the server's certificate.
    return buildUri({QStringLiteral("sqlserver"), value.user + QLatin1Char(':') + encodeUriComponent(value.password),
                     value.getHost(), value.portOr(1433), QString(),
                     {{QStringLiteral("database"), value.getValue(QStringLiteral("database"), QStringLiteral("master"))},
                      {QStringLiteral("encrypt"), value.getValue(QStringLiteral("encrypt"), QStringLiteral("true"))},
                      {QStringLiteral("trustServerCertificate"),
                       value.getValue(QStringLiteral("trustServerCertificate"), QStringLiteral("false"))},
                      {QStringLiteral("tlsmin"), value.getValue(QStringLiteral("tlsmin"), QStringLiteral("1.2"))}}});
}

// Only the closing bracket needs doubling inside a bracketed name: a]b becomes [a]]b]. The copy is
// needed because replace() edits the string in place.
QString MSSQLConnection::escapeIdent(const QString &name)
{
    return QLatin1Char('[') + QString(name).replace(QLatin1Char(']'), QStringLiteral("]]")) + QLatin1Char(']');
}

MSSQLConnection::MSSQLConnection(ImplConnection impl)
    : DbNativeConnection(impl, {sql::DialectType::mssql,
                                 QStringLiteral("SELECT 1"),
                                 QStringLiteral("SELECT @@VERSION AS version;")})
{
}

QCoro::Task<std::unique_ptr<MSSQLConnection>> MSSQLConnection::open(ConnectValue value)
{
    const QString text = dsn(value);
    const ImplConnection impl = co_await ImplConnection::open(DbNativeApi::kMssql, text);
    co_return std::make_unique<MSSQLConnection>(impl);
}

QCoro::Task<std::optional<DatabaseRef>> MSSQLConnection::getCurrentSchema()
{
    const BaseQueryResult result = co_await query(QStringLiteral("SELECT DB_NAME() AS CURRENT_SCHEMA;"));
    co_return DatabaseRef(DatabaseMode{catalog::firstText(result, QStringLiteral("CURRENT_SCHEMA"))});
}

QCoro::Task<> MSSQLConnection::setCurrentSchema(DatabaseRef ref)
{
    // USE takes an identifier and not a string value, so the name is put into the statement text
    // and must go through escapeIdent().
    co_await query(QStringLiteral("USE ") + escapeIdent(databaseOf(ref)) + QLatin1Char(';'));
    co_await getCurrentSchema();
}

QCoro::Task<QList<DatabaseRef>> MSSQLConnection::schemas()
{
    const BaseQueryResult result = co_await query(
        QStringLiteral("SELECT name AS SCHEMA_NAME FROM sys.databases WHERE LOWER(name) NOT IN (") + kMssqlSystemDatabases
        + QStringLiteral(") ORDER BY name;"));
    QList<DatabaseRef> refs;
    for (const QString &name : catalog::names(result, QStringLiteral("SCHEMA_NAME")))
        refs.append(DatabaseMode{name});
    co_return refs;
}

// The database is taken by value because the coroutine still needs it after its queries have
// suspended.
QCoro::Task<MetaDataNode> MSSQLConnection::databaseNode(QString database)
{
    const QString catalogName = escapeIdent(database);
    // The join yields one row per column, and the ORDER BY keeps the columns in their declared
    // order within a table.
    const BaseQueryResult tables = co_await query(
        QStringLiteral("SELECT\n    t.TABLE_CATALOG AS TABLE_CATALOG,\n    t.TABLE_SCHEMA AS TABLE_SCHEMA,\n"
                       "    t.TABLE_NAME AS TABLE_NAME,\n    c.COLUMN_NAME AS COLUMN_NAME,\n    c.DATA_TYPE AS DATA_TYPE\nFROM ")
        + catalogName + QStringLiteral(".INFORMATION_SCHEMA.TABLES t\nJOIN ") + catalogName
        + QStringLiteral(".INFORMATION_SCHEMA.COLUMNS c\n    ON t.TABLE_CATALOG = c.TABLE_CATALOG\n"
                         "    AND t.TABLE_SCHEMA = c.TABLE_SCHEMA\n    AND t.TABLE_NAME = c.TABLE_NAME\nWHERE\n"
                         "    t.TABLE_TYPE IN ('BASE TABLE', 'VIEW')\n    AND LOWER(t.TABLE_SCHEMA) NOT IN (")
        + kMssqlSystemSchemas + QStringLiteral(")\nORDER BY\n    t.TABLE_SCHEMA,\n    t.TABLE_NAME,\n    c.ORDINAL_POSITION;"));
    // The first query shows only schemas that own a table or view; this one also brings in the
    // empty ones.
    const BaseQueryResult schemaRows = co_await query(
        QStringLiteral("SELECT s.name AS SCHEMA_NAME FROM ") + catalogName
        + QStringLiteral(".sys.schemas s WHERE LOWER(s.name) NOT IN (") + kMssqlSystemSchemas
        + QStringLiteral(") ORDER BY s.name;"));
    const auto grouped = catalog::tablesBySchema(tables.rows, QStringLiteral("TABLE_SCHEMA"), QStringLiteral("TABLE_NAME"),
                                                 QStringLiteral("COLUMN_NAME"), QStringLiteral("DATA_TYPE"), mssqlDataType);
    QStringList schemaNames = catalog::names(schemaRows, QStringLiteral("SCHEMA_NAME"));
    // Joins both sources. With sales and hr from the schema list and sales from the tables, the
    // names are sales, hr, sales, and after the next two steps hr, sales.
    for (const auto &[schema, unused] : grouped)
        schemaNames.append(schema);
    schemaNames.removeDuplicates();
    // Capitals come before small letters, so "Zoo" precedes "app".
    std::sort(schemaNames.begin(), schemaNames.end()); // by character code
    QList<MetaDataNode> schemaNodes;
    for (const QString &schema : schemaNames)
        schemaNodes.append(MetaDataNode::parent(MetaType::schema, schema, catalog::tablesOf(grouped, schema)));
    co_return MetaDataNode::parent(MetaType::database, database, schemaNodes);
}

QCoro::Task<QList<MetaDataNode>> MSSQLConnection::metadata()
{
    const QList<DatabaseRef> databases = co_await schemas();
    QList<MetaDataNode> tree;
    for (const DatabaseRef &ref : databases) {
        const QString database = databaseOf(ref);
        // Stays empty if reading fails, which is how the code after the handler tells the two
        // cases apart.
        std::optional<MetaDataNode> node;
        QString failure;
        try {
            // Only exceptions derived from std::exception are turned into a node; anything else
            // ends the whole listing.
            node = co_await databaseNode(database);
        } catch (const std::exception &error) {
            failure = errorMessage(error);
        }
        if (!node) {
            // The node has no children here, so the error text is what tells it from a database
            // that is really empty.
            node = MetaDataNode::parent(MetaType::database, database);
            node->error = failure;
        }
        tree.append(*node);
    }
    co_return tree;
}

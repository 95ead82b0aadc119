/*
 * Connects to MySQL and reads its databases, tables and columns into a tree. A database and a
 * schema are the same thing here, so the tree has no schema level. One query fetches the columns
 * of all databases, and the rows are then shared out among the names that SHOW DATABASES returned.
 * The current database is held by the server session and changed with USE.
 */
#include "features/database/engines/mysql_connection.h"

#include "core/errors.h"
#include "core/failure_kind.h"
#include "features/database/engines/catalog_rows.h"
#include "features/database/engines/data_type_mapping.h"
#include "features/database/native/dbnative_api.h"

namespace {

// One row per column; ORDINAL_POSITION keeps the columns of a table in their declared order.
const QString kMysqlTreeQuery = QStringLiteral(
    "SELECT \n    t.TABLE_SCHEMA,\n    t.TABLE_NAME,\n    c.COLUMN_NAME,\n    c.DATA_TYPE\nFROM \n"
    "    information_schema.TABLES t\nJOIN \n    information_schema.COLUMNS c \n    ON t.TABLE_NAME = c.TABLE_NAME \n"
    "    AND t.TABLE_SCHEMA = c.TABLE_SCHEMA\nWHERE \n    t.TABLE_TYPE IN ('BASE TABLE', 'SYSTEM VIEW')\nORDER BY\n"
    "    t.TABLE_SCHEMA,\n    t.TABLE_NAME, \n    c.ORDINAL_POSITION;");

} // namespace

QString MySQLConnection::dsn(const ConnectValue &value)
{
    // The first colon ends the user name in the connection string: user "a:b" with password "c"
    // would be read as user "a" with password "b:c".
    if (value.user.contains(QLatin1Char(':')))
        throw FormatError(FailureKind::DatabaseMysqlUserColon,
                          QStringLiteral("A MySQL user name cannot contain \":\"."));
    const int port = value.portOr(3306);
    // Gives user:password@tcp(host:3306)/database. Without a database nothing follows the slash,
    // and the session starts with none selected.
    return value.user + QLatin1Char(':') + value.password + QStringLiteral("@tcp(") + value.getHost() + QLatin1Char(':')
        + QString::number(port) + QStringLiteral(")/") + value.getValue(QStringLiteral("database"), QString());
}

MySQLConnection::MySQLConnection(ImplConnection impl)
    : DbNativeConnection(impl, {sql::DialectType::mysql,
                                 QStringLiteral("SELECT 1"),
                                 QStringLiteral("SELECT VERSION() AS version")})
{
}

QCoro::Task<std::unique_ptr<MySQLConnection>> MySQLConnection::open(ConnectValue value)
{
    const QString text = dsn(value);
    // The engine number and the option share one integer, so the option is added as a bit.
    const int type = DbNativeApi::kMysql | (value.oneStatementPerCall ? DbNativeApi::kOpenOneStatement : 0);
    const ImplConnection impl = co_await ImplConnection::open(type, text);
    co_return std::make_unique<MySQLConnection>(impl);
}

QCoro::Task<std::optional<DatabaseRef>> MySQLConnection::getCurrentSchema()
{
    // DATABASE() is NULL as long as no database is selected.
    const BaseQueryResult result = co_await query(QStringLiteral("SELECT DATABASE() AS current_schema"));
    co_return DatabaseRef(DatabaseMode{catalog::firstText(result, QStringLiteral("current_schema"))});
}

QCoro::Task<> MySQLConnection::setCurrentSchema(DatabaseRef ref)
{
    // A copy of its own, because replace() below edits it in place. Doubling a backtick keeps it
    // part of the quoted name.
    QString name = databaseOf(ref);
    co_await query(QStringLiteral("USE `") + name.replace(QLatin1Char('`'), QStringLiteral("``")) + QLatin1Char('`'));
    co_await getCurrentSchema();
}

QCoro::Task<QList<DatabaseRef>> MySQLConnection::schemas()
{
    const BaseQueryResult result = co_await query(QStringLiteral("SHOW DATABASES"));
    QList<DatabaseRef> refs;
    for (const QString &name : catalog::names(result, QStringLiteral("Database")))
        refs.append(DatabaseMode{name});
    co_return refs;
}

QCoro::Task<QList<MetaDataNode>> MySQLConnection::metadata()
{
    const QList<DatabaseRef> databases = co_await schemas();
    const BaseQueryResult result = co_await query(kMysqlTreeQuery);
    const auto grouped = catalog::tablesBySchema(result.rows, QStringLiteral("TABLE_SCHEMA"), QStringLiteral("TABLE_NAME"),
                                                 QStringLiteral("COLUMN_NAME"), QStringLiteral("DATA_TYPE"), mysqlDataType);
    QList<MetaDataNode> tree;
    // Walks the database list and not the grouped rows, so a database without tables still gets a
    // node.
    for (const DatabaseRef &ref : databases)
        tree.append(MetaDataNode::parent(MetaType::database, databaseOf(ref), catalog::tablesOf(grouped, databaseOf(ref))));
    co_return tree;
}

/*
 * Opens SQLite databases through the native library and reads their tables and columns. The
 * connect value is reduced to a file path or an in-memory database, and the base class handles
 * statements, ping and version with the texts given in the constructor. Schemas play no part here:
 * the getter reports none and the setter does nothing.
 */
#include "features/database/engines/sqlite_connection.h"

#include "features/database/engines/catalog_rows.h"
#include "features/database/engines/data_type_mapping.h"
#include "features/database/native/dbnative_api.h"

#include <QUrl>

QString SQLiteConnection::dsn(const ConnectValue &value)
{
    QString file = value.getDbFile();
    if (file.startsWith(QLatin1String("file://")))
        file = QUrl(file).toLocalFile();
    return file.isEmpty() ? QStringLiteral(":memory:") : file;
}

SQLiteConnection::SQLiteConnection(ImplConnection impl)
    : DbNativeConnection(impl, {sql::DialectType::sqlite,
                                 QStringLiteral("SELECT 1"),
                                 QStringLiteral("SELECT sqlite_version() AS version")})
{
}

QCoro::Task<std::unique_ptr<SQLiteConnection>> SQLiteConnection::open(ConnectValue value)
{
    // The one-statement option travels as a flag bit combined with the engine type.
    const int type = DbNativeApi::kSqlite | (value.oneStatementPerCall ? DbNativeApi::kOpenOneStatement : 0);
    const ImplConnection impl = co_await ImplConnection::open(type, dsn(value));
    co_return std::make_unique<SQLiteConnection>(impl);
}

QCoro::Task<std::optional<DatabaseRef>> SQLiteConnection::getCurrentSchema()
{
    co_return std::nullopt;
}

QCoro::Task<> SQLiteConnection::setCurrentSchema(DatabaseRef)
{
    co_return;
}

QCoro::Task<QList<MetaDataNode>> SQLiteConnection::metadata()
{
    // The join lists one row per column. Ordering by table name keeps the rows of a table
    // together, which the grouping below relies on, and cid keeps the columns in table order.
    const BaseQueryResult result = co_await query(QStringLiteral(
        "SELECT\n    m.name AS TABLE_NAME,\n    p.name AS COLUMN_NAME,\n    p.type AS DATA_TYPE\nFROM\n"
        "    sqlite_master AS m\nJOIN\n    pragma_table_info(m.name) AS p\nWHERE\n    m.type IN ('table', 'view')\n"
        "    AND m.name NOT LIKE 'sqlite_%'\nORDER BY\n    m.name,\n    p.cid;"));
    QList<MetaDataNode> tables;
    for (const QueryResultRow &row : result.rows) {
        const QString table = catalog::requiredText(row, QStringLiteral("TABLE_NAME"));
        // A new node starts when the name changes: rows for a, a, b give two tables, the first
        // with two columns. The first row always starts one, so last() is valid afterwards.
        if (tables.isEmpty() || tables.last().value != table)
            tables.append(MetaDataNode::parent(MetaType::table, table));
        tables.last().children->append(MetaDataNode::leaf(MetaType::column, catalog::requiredText(row, QStringLiteral("COLUMN_NAME")),
                                                          sqliteDataType(row.getString(QStringLiteral("DATA_TYPE")).value_or(QString()))));
    }
    co_return tables;
}

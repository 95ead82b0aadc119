/*
 * Holds the Oracle side of the connection layer: its connection string, its identifier quoting and
 * its catalogue queries. Users play the part of databases, so each user becomes a top node with
 * the tables it owns beneath it. The user list and the column rows come from two separate queries
 * and are matched by owner name. The current schema is a setting of the session, changed with
 * ALTER SESSION.
 */
#include "features/database/engines/oracle_connection.h"

#include "features/database/engines/catalog_rows.h"
#include "features/database/engines/data_type_mapping.h"
#include "features/database/engines/uri_builder.h"
#include "features/database/native/dbnative_api.h"

namespace {

// all_tab_columns holds one row per column the user may see, so no join with a table list is
// needed; column_id gives the declared order.
const QString kOracleTreeQuery = QStringLiteral(
    "SELECT\n    owner AS TABLE_SCHEMA,\n    table_name AS TABLE_NAME,\n    column_name AS COLUMN_NAME,\n"
    "    data_type AS DATA_TYPE\nFROM\n    all_tab_columns\nORDER BY\n    owner,\n    table_name,\n    column_id");

} // namespace

QString OracleConnection::dsn(const ConnectValue &value)
{
    // The service name takes the place of the path, and no query options are passed.
    return buildUri({QStringLiteral("oracle"), value.user + QLatin1Char(':') + encodeUriComponent(value.password),
                     value.getHost(), value.portOr(1521),
                     value.getValue(QStringLiteral("service"), QStringLiteral("FREEPDB1")), {}});
}

// A quoted name keeps its case in Oracle, so the name must be given as the catalogue stores it:
// "APP" and "app" are different schemas. A double quote inside the name is doubled.
QString OracleConnection::escapeIdent(const QString &name)
{
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

OracleConnection::OracleConnection(ImplConnection impl)
    : DbNativeConnection(impl, {sql::DialectType::oracle,
                                 QStringLiteral("SELECT 1 FROM dual")})
{
}

QCoro::Task<std::unique_ptr<OracleConnection>> OracleConnection::open(ConnectValue value)
{
    const QString text = dsn(value);
    const ImplConnection impl = co_await ImplConnection::open(DbNativeApi::kOracle, text);
    co_return std::make_unique<OracleConnection>(impl);
}

QCoro::Task<QString> OracleConnection::version()
{
    // Filled only if the first query succeeds. An empty answer still counts as success; only an
    // exception leads to the second query, whose own failure reaches the caller.
    std::optional<BaseQueryResult> first;
    try {
        first = co_await query(QStringLiteral("SELECT banner AS version FROM v$version WHERE rownum = 1"));
    } catch (...) {
    }
    // Oracle turns unquoted aliases into capitals, hence "VERSION" for a column written as
    // version.
    if (first)
        co_return catalog::firstText(*first, QStringLiteral("VERSION"));
    const BaseQueryResult second =
        co_await query(QStringLiteral("SELECT version AS version FROM product_component_version WHERE rownum = 1"));
    co_return catalog::firstText(second, QStringLiteral("VERSION"));
}

QCoro::Task<std::optional<DatabaseRef>> OracleConnection::getCurrentSchema()
{
    const BaseQueryResult result = co_await query(
        QStringLiteral("SELECT SYS_CONTEXT('USERENV','CURRENT_SCHEMA') AS CURRENT_SCHEMA FROM dual"));
    co_return DatabaseRef(DatabaseMode{catalog::firstText(result, QStringLiteral("CURRENT_SCHEMA"))});
}

QCoro::Task<> OracleConnection::setCurrentSchema(DatabaseRef ref)
{
    co_await query(QStringLiteral("ALTER SESSION SET CURRENT_SCHEMA = ") + escapeIdent(databaseOf(ref)));
    co_await getCurrentSchema();
}

QCoro::Task<QList<DatabaseRef>> OracleConnection::schemas()
{
    const BaseQueryResult result = co_await query(QStringLiteral("SELECT username AS SCHEMA_NAME FROM all_users ORDER BY username"));
    QList<DatabaseRef> refs;
    for (const QString &name : catalog::names(result, QStringLiteral("SCHEMA_NAME")))
        refs.append(DatabaseMode{name});
    co_return refs;
}

QCoro::Task<QList<MetaDataNode>> OracleConnection::metadata()
{
    const QList<DatabaseRef> owners = co_await schemas();
    const BaseQueryResult result = co_await query(kOracleTreeQuery);
    const auto grouped = catalog::tablesBySchema(result.rows, QStringLiteral("TABLE_SCHEMA"), QStringLiteral("TABLE_NAME"),
                                                 QStringLiteral("COLUMN_NAME"), QStringLiteral("DATA_TYPE"), oracleDataType);
    QList<MetaDataNode> tree;
    // Users without visible tables get a node too, with no tables under it.
    for (const DatabaseRef &ref : owners)
        tree.append(MetaDataNode::parent(MetaType::database, databaseOf(ref), catalog::tablesOf(grouped, databaseOf(ref))));
    co_return tree;
}

/*
 * Connects to PostgreSQL and reads the schemas, tables and columns of the connected database into
 * a tree. A session sees the catalogue of one database only, so the tree has a single top node,
 * and each reference carries both the database and the schema. Opening takes two steps: the
 * connection itself, then a statement that sets the time limit for queries. A connection that
 * fails the second step is closed before the error is passed on.
 */
#include "features/database/engines/pg_connection.h"

#include "features/database/engines/catalog_rows.h"
#include "features/database/engines/data_type_mapping.h"
#include "features/database/engines/uri_builder.h"
#include "features/database/native/dbnative_api.h"

namespace {

// Kept in lower case because schemas() compares the list with LOWER(nspname).
const QString kPgSystemSchemas = QStringLiteral("'information_schema', 'pg_catalog', 'pg_logical', 'pg_toast'");

// Does not filter out system schemas; their rows are dropped in metadata(), which looks up only
// the names schemas() returned.
const QString kPgTreeQuery = QStringLiteral(
    "SELECT \n    t.table_schema,\n    t.table_name,\n    c.column_name,\n    c.data_type\nFROM \n"
    "    information_schema.tables t\nJOIN \n    information_schema.columns c \n    ON t.table_name = c.table_name \n"
    "    AND t.table_schema = c.table_schema\nWHERE \n    t.table_type IN ('BASE TABLE', 'VIEW')\nORDER BY\n"
    "    t.table_schema,\n    t.table_name, \n    c.ordinal_position;");

} // namespace

// The password is percent-encoded so that "@", ":" or "/" in it cannot break up the URI. The
// connect timeout is in seconds, 10 unless set.
QString PGConnection::dsn(const ConnectValue &value)
{
    // Without a mode of its own a profile asks for TLS when the server offers it.
    return buildUri({QStringLiteral("postgres"), value.user + QLatin1Char(':') + encodeUriComponent(value.password),
                     value.getHost(), value.portOr(5432),
                     QLatin1Char('/') + value.getValue(QStringLiteral("database"), QStringLiteral("postgres")),
                     {{QStringLiteral("sslmode"), value.getValue(QStringLiteral("sslmode"), QStringLiteral("prefer"))},
                      {QStringLiteral("connect_timeout"),
                       QString::number(value.getIntValue(QStringLiteral("connectTimeout"), 10))}}});
}

QString PGConnection::statementTimeoutSql(const ConnectValue &value)
{
    // With no setting this gives SET statement_timeout = '600s'. The unit matters: PostgreSQL
    // reads a bare number as milliseconds.
    return QStringLiteral("SET statement_timeout = '") + QString::number(value.getIntValue(QStringLiteral("queryTimeout"), 600))
        + QStringLiteral("s'");
}

PGConnection::PGConnection(ImplConnection impl)
    : DbNativeConnection(impl, {sql::DialectType::pg,
                                 QStringLiteral("SELECT 1"),
                                 QStringLiteral("SELECT version() AS version")})
{
}

QCoro::Task<std::unique_ptr<PGConnection>> PGConnection::open(ConnectValue value)
{
    const QString text = dsn(value);
    const int type = DbNativeApi::kPg | (value.oneStatementPerCall ? DbNativeApi::kOpenOneStatement : 0);
    const ImplConnection impl = co_await ImplConnection::open(type, text);
    auto connection = std::make_unique<PGConnection>(impl);
    // A handler may not contain co_await, so the error is stored here and the connection is closed
    // after the handler has ended.
    std::exception_ptr failure;
    try {
        co_await connection->query(statementTimeoutSql(value));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // An error while closing is dropped so that the caller gets the first one, which explains
        // why opening failed.
        try {
            co_await connection->close();
        } catch (...) {
        }
        std::rethrow_exception(failure);
    }
    co_return connection;
}

QCoro::Task<std::optional<DatabaseRef>> PGConnection::getCurrentSchema()
{
    const BaseQueryResult result = co_await query(QStringLiteral("SELECT current_database() AS db, current_schema() AS sch"));
    const QString database = catalog::firstText(result, QStringLiteral("db"));
    // A SELECT without FROM returns exactly one row, which first() relies on. The schema is NULL
    // when no schema on the search path exists, and the caller then gets no reference at all.
    const QString schema = result.rows.first().getString(QStringLiteral("sch")).value_or(QString());
    if (schema.isEmpty())
        co_return std::nullopt;
    co_return DatabaseRef(SchemaMode{database, schema});
}

// Ignores the reference and sends nothing, so the search path of the session stays as it was.
QCoro::Task<> PGConnection::setCurrentSchema(DatabaseRef)
{
    co_return;
}

QCoro::Task<QString> PGConnection::currentDatabase()
{
    const BaseQueryResult result = co_await query(QStringLiteral("SELECT current_database() AS db"));
    co_return catalog::firstText(result, QStringLiteral("db"));
}

QCoro::Task<QList<DatabaseRef>> PGConnection::schemas()
{
    // pg_namespace lists schemas without their database, so the name is fetched once and put into
    // each reference.
    const QString database = co_await currentDatabase();
    const BaseQueryResult result = co_await query(QStringLiteral("SELECT nspname FROM pg_namespace WHERE LOWER(nspname) NOT IN (")
                                                  + kPgSystemSchemas + QStringLiteral(") ORDER BY nspname;"));
    QList<DatabaseRef> refs;
    for (const QString &name : catalog::names(result, QStringLiteral("nspname")))
        refs.append(SchemaMode{database, name});
    co_return refs;
}

QCoro::Task<QList<MetaDataNode>> PGConnection::metadata()
{
    const QString database = co_await currentDatabase();
    // Without a name there is no top node to hang the schemas on, so the tree is empty and the
    // other queries are not run.
    if (database.isEmpty())
        co_return QList<MetaDataNode>();
    const QList<DatabaseRef> schemaRefs = co_await schemas();
    const BaseQueryResult result = co_await query(kPgTreeQuery);
    const auto grouped = catalog::tablesBySchema(result.rows, QStringLiteral("table_schema"), QStringLiteral("table_name"),
                                                 QStringLiteral("column_name"), QStringLiteral("data_type"), pgDataType);
    QList<MetaDataNode> schemaNodes;
    for (const DatabaseRef &ref : schemaRefs) {
        // std::get throws if the reference holds another kind; schemas() builds only SchemaMode,
        // and a change there must be followed here.
        const QString schema = std::get<SchemaMode>(ref).schema;
        schemaNodes.append(MetaDataNode::parent(MetaType::schema, schema, catalog::tablesOf(grouped, schema)));
    }
    co_return QList<MetaDataNode>{MetaDataNode::parent(MetaType::database, database, schemaNodes)};
}

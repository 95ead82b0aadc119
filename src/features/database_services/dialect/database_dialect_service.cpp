/*
 * Builds query text for one database engine and runs none of it. The engine chosen at construction
 * steers a switch in most methods, and engines that cannot express a request get an exception or
 * an empty result. Names go through identifier quoting and values through literal quoting before
 * they are joined into a statement; the MongoDB branches build shell expressions from JSON strings
 * instead. Browsing, inspection and key lookup share these small builders, so a change to one of
 * them reaches many statements.
 */
#include "features/database_services/dialect/database_dialect_service.h"

#include "core/failure_kind.h"
#include "features/database_services/dialect/dialect_text.h"
#include "features/database_services/engine_dialect.h"

#include <QRegularExpression>

using dialect_text::jsonString;
using dialect_text::present;

// The flag has to match the session that will run the text. If the session has backslash escapes
// turned off, doubling them would store extra backslashes; if they are on, leaving them single
// would change the value. It matters for MySQL only.
DatabaseDialectService::DatabaseDialectService(DatabaseEngine engine, bool mysqlBackslashEscapes)
    : _engine(engine), _mysqlBackslashEscapes(mysqlBackslashEscapes)
{
}

QString DatabaseDialectService::engineLabel() const
{
    return database_engine::label(_engine);
}

// Doubles the closing quote character inside the name so that it cannot end the identifier early:
// a`b becomes `a``b` in MySQL and a]b becomes [a]]b] in SQL Server. An opening bracket needs no
// doubling there. The name is quoted as a single part, so a dot in it does not separate schema and
// table.
QString DatabaseDialectService::quoteIdentifier(const QString &identifier) const
{
    QString text = identifier;
    switch (_engine) {
    case DatabaseEngine::mysql:
        return QLatin1Char('`') + text.replace(QLatin1Char('`'), QStringLiteral("``")) + QLatin1Char('`');
    case DatabaseEngine::sqlServer:
        return QLatin1Char('[') + text.replace(QLatin1Char(']'), QStringLiteral("]]")) + QLatin1Char(']');
    default:
        return QLatin1Char('"') + text.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
    }
}

// Joins the quoted parts that the engine uses, outermost first, and skips those that are not
// present. A MySQL table orders in database shop gives `shop`.`orders`; a full SQL Server name
// looks like [shop].[dbo].[orders].
QString DatabaseDialectService::qualifiedName(const DatabaseTableRef &table) const
{
    QStringList parts;
    auto addIfPresent = [&](const std::optional<QString> &part) {
        if (present(part))
            parts.append(quoteIdentifier(*part));
    };
    switch (_engine) {
    case DatabaseEngine::mysql:
        addIfPresent(table.database);
        break;
    case DatabaseEngine::postgresql:
        addIfPresent(table.schema);
        break;
    case DatabaseEngine::oracle:
        // The schema takes precedence and the database field is only a fallback, so Oracle names
        // get at most one qualifier.
        addIfPresent(table.schema ? table.schema : table.database);
        break;
    case DatabaseEngine::sqlServer:
        addIfPresent(table.database);
        addIfPresent(table.schema);
        break;
    // The remaining engines use the bare table name, even when the reference carries a database or
    // schema.
    default:
        break;
    }
    parts.append(quoteIdentifier(table.name));
    return parts.join(QLatin1Char('.'));
}

// Wraps text as a string literal and doubles single quotes, so O'Hara becomes 'O''Hara'. A missing
// value becomes the empty literal '', not NULL; callers that must keep the difference use
// sqlValue.
QString DatabaseDialectService::sqlString(const std::optional<QString> &value) const
{
    QString text = value.value_or(QString());
    text.replace(QLatin1Char('\''), QStringLiteral("''"));
    // MySQL reads backslash sequences inside literals unless the session turned them off.
    if (_engine == DatabaseEngine::mysql && _mysqlBackslashEscapes) {
        // Backslashes are doubled before NUL is replaced. In the other order, the backslash that
        // belongs to the new \0 sequence would be doubled too and the server would read a
        // backslash followed by a zero digit.
        text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        text.replace(QChar(0), QStringLiteral("\\0"));
    }
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

// Keeps a missing value apart from an empty one: no value gives the keyword NULL, an empty string
// gives ''.
QString DatabaseDialectService::sqlValue(const std::optional<QString> &value) const
{
    return value ? sqlString(value) : QStringLiteral("NULL");
}

// Writes the bytes as hex in the form the engine reads as binary. The bytes 01 AB become
// decode('01ab', 'hex') in PostgreSQL, 0x01ab in SQL Server, HEXTORAW('01ab') in Oracle and
// X'01ab' elsewhere. Hex digits need no escaping, so sqlString is not involved.
QString DatabaseDialectService::binaryLiteral(const QByteArray &bytes) const
{
    const QString hex = QString::fromLatin1(bytes.toHex());
    switch (_engine) {
    case DatabaseEngine::postgresql:
        return QStringLiteral("decode('") + hex + QStringLiteral("', 'hex')");
    case DatabaseEngine::sqlServer:
        return QStringLiteral("0x") + hex;
    case DatabaseEngine::oracle:
        return QStringLiteral("HEXTORAW('") + hex + QStringLiteral("')");
    default:
        return QStringLiteral("X'") + hex + QLatin1Char('\'');
    }
}

// Returns a query that lists the primary key columns in key order, which matters for composite
// keys. The text is empty for Oracle, SQL Server, Redis and MongoDB, so a caller has to check for
// that before running it.
QString DatabaseDialectService::primaryKeySql(const DatabaseTableRef &table) const
{
    switch (_engine) {
    case DatabaseEngine::postgresql:
        // The name is quoted twice on purpose: first as an identifier, then as a string for the
        // regclass cast, as in '"public"."Users"'::regclass. Without the inner quotes the cast
        // would fold Users to lower case.
        return QStringLiteral("SELECT a.attname FROM pg_index i JOIN pg_attribute a ON a.attrelid = i.indrelid "
                              "AND a.attnum = ANY(i.indkey) WHERE i.indisprimary AND i.indrelid = ")
               + sqlString(qualifiedName(table)) + QStringLiteral("::regclass ORDER BY array_position(i.indkey, a.attnum)");
    case DatabaseEngine::mysql:
        // MySQL returns a second column that tells whether the key column is a FLOAT, so its
        // result is wider than that of the other engines. Without a database in the reference,
        // DATABASE() selects the session's current one.
        return QStringLiteral("SELECT k.COLUMN_NAME, c.DATA_TYPE = 'float' FROM information_schema.KEY_COLUMN_USAGE k "
                              "JOIN information_schema.COLUMNS c ON c.TABLE_SCHEMA = k.TABLE_SCHEMA "
                              "AND c.TABLE_NAME = k.TABLE_NAME AND c.COLUMN_NAME = k.COLUMN_NAME "
                              "WHERE k.CONSTRAINT_NAME = 'PRIMARY' AND k.TABLE_SCHEMA = ")
               + (present(table.database) ? sqlString(*table.database) : QStringLiteral("DATABASE()"))
               + QStringLiteral(" AND k.TABLE_NAME = ") + sqlString(table.name) + QStringLiteral(" ORDER BY k.ORDINAL_POSITION");
    case DatabaseEngine::sqlite:
        return QStringLiteral("SELECT name FROM pragma_table_info(") + sqlString(table.name)
               + QStringLiteral(") WHERE pk > 0 ORDER BY pk");
    default:
        return QString();
    }
}

QString DatabaseDialectService::mongoDatabase(const DatabaseTableRef &table) const
{
    // A collection outside the connection's database is reached through its sibling.
    return present(table.database) ? QStringLiteral("db.getSiblingDB(") + jsonString(*table.database) + QLatin1Char(')')
                                   : QStringLiteral("db");
}

// The name goes through getCollection as a JSON string instead of following a dot, so names such
// as order-items, which are not valid JavaScript identifiers, work as well.
QString DatabaseDialectService::mongoCollection(const DatabaseTableRef &table) const
{
    return mongoDatabase(table) + QStringLiteral(".getCollection(") + jsonString(table.name) + QLatin1Char(')');
}

// Builds one condition without the WHERE keyword. All operators except the two null tests need a
// value; the check for it comes first because contains and startsWith dereference the optional
// further down. An empty string counts as a value.
QString DatabaseDialectService::sqlFilter(const DatabaseBrowseFilter &filter) const
{
    using Op = DatabaseFilterOperator;
    if (filter.column.trimmed().isEmpty())
        throw FormatError(FailureKind::DatabaseFilterColumnRequired, QStringLiteral("Filter column is required."));
    if (filter.op != Op::isNull && filter.op != Op::isNotNull && !filter.value)
        throw FormatError(FailureKind::DatabaseFilterValueRequired, QStringLiteral("Filter value is required."));
    const QString c = quoteIdentifier(filter.column);
    const QString v = sqlValue(filter.value);
    // The escape character passes through sqlString too, so MySQL with backslash escapes gets '\\'
    // and still reads a single backslash. The clause is spelled out because not every engine has a
    // default LIKE escape; SQLite has none.
    const QString escape = QStringLiteral(" ESCAPE ") + sqlString(QStringLiteral("\\"));
    switch (filter.op) {
    case Op::equals:
        return c + QStringLiteral(" = ") + v;
    case Op::notEquals:
        return c + QStringLiteral(" <> ") + v;
    case Op::greaterThan:
        return c + QStringLiteral(" > ") + v;
    case Op::greaterOrEqual:
        return c + QStringLiteral(" >= ") + v;
    case Op::lessThan:
        return c + QStringLiteral(" < ") + v;
    case Op::lessOrEqual:
        return c + QStringLiteral(" <= ") + v;
    case Op::contains:
        // The order matters: the user's text is escaped for LIKE first, then the wildcard signs
        // are added, and the whole pattern is quoted last. Escaping after adding them would turn
        // the outer percent signs into plain text. A search for it's gives '%it''s%'.
        return c + QStringLiteral(" LIKE ") +
               sqlString(QLatin1Char('%') + dialect_text::escapeLike(*filter.value) + QLatin1Char('%')) + escape;
    case Op::startsWith:
        return c + QStringLiteral(" LIKE ") + sqlString(dialect_text::escapeLike(*filter.value) + QLatin1Char('%')) +
               escape;
    case Op::isNull:
        return c + QStringLiteral(" IS NULL");
    case Op::isNotNull:
        return c + QStringLiteral(" IS NOT NULL");
    }
    return {};
}

// The MongoDB counterpart of sqlFilter, with the same checks but a query object as its result. The
// field name is written as a JSON string, so a dotted path such as address.city stays one key.
QString DatabaseDialectService::mongoFilter(const DatabaseBrowseFilter &filter) const
{
    using Op = DatabaseFilterOperator;
    if (filter.column.trimmed().isEmpty())
        throw FormatError(FailureKind::DatabaseFilterColumnRequired, QStringLiteral("Filter field is required."));
    if (filter.op != Op::isNull && filter.op != Op::isNotNull && !filter.value)
        throw FormatError(FailureKind::DatabaseFilterValueRequired, QStringLiteral("Filter value is required."));
    const QString f = jsonString(filter.column);
    const QString v = dialect_text::mongoValue(filter.value);
    // One arg call with several values fills the markers in a single pass. Chained calls would
    // search the inserted text again, and a field name or value containing %3 would be replaced as
    // well.
    auto compare = [&](const char *op) { return QStringLiteral("{%1: {%2: %3}}").arg(f, QLatin1String(op), v); };
    auto regex = [&](const QString &pattern) {
        // The i option makes contains and startsWith ignore case. The pattern is escaped as a
        // regular expression by the caller and then as a JSON string here; both layers are needed,
        // since the shell removes one before the expression is read.
        return QStringLiteral("{%1: {$regex: %2, $options: \"i\"}}").arg(f, jsonString(pattern));
    };
    switch (filter.op) {
    case Op::equals:
        return QStringLiteral("{%1: %2}").arg(f, v);
    case Op::notEquals:
        return compare("$ne");
    case Op::greaterThan:
        return compare("$gt");
    case Op::greaterOrEqual:
        return compare("$gte");
    case Op::lessThan:
        return compare("$lt");
    case Op::lessOrEqual:
        return compare("$lte");
    case Op::contains:
        return regex(dialect_text::escapeRegex(*filter.value));
    case Op::startsWith:
        // The anchor is added after escaping so that it keeps its special meaning and ties the
        // match to the start of the value.
        return regex(QLatin1Char('^') + dialect_text::escapeRegex(*filter.value));
    case Op::isNull:
        // In MongoDB a comparison with null also matches documents that lack the field. The $ne
        // form below is the exact opposite: it needs the field to exist with a value other than
        // null.
        return QStringLiteral("{%1: null}").arg(f);
    case Op::isNotNull:
        return QStringLiteral("{%1: {$ne: null}}").arg(f);
    }
    return {};
}

// Builds the query for one page of a table or collection. The direction has an effect only
// together with a sort column; without one, row order is left to the server and pages may overlap
// or miss rows between calls.
QString DatabaseDialectService::browsePageSql(const DatabaseTableRef &table, bool descending,
                                              const std::optional<DatabaseBrowseFilter> &filter, int limit, int offset,
                                              const std::optional<QString> &orderBy) const
{
    if (_engine == DatabaseEngine::redis)
        throw UnsupportedOperationError(FailureKind::DatabaseEngineUnsupported,
                                        QStringLiteral("Redis databases do not expose relational table pages."),
                                        {QStringLiteral("Redis")});
    // Out-of-range paging values are corrected instead of rejected: a limit of 0 becomes 1, a
    // limit of 2000 becomes 500, and an offset of -5 becomes 0.
    const int rows = std::clamp(limit, 1, 500);
    const int skip = std::max(offset, 0);
    if (_engine == DatabaseEngine::mongodb) {
        const QString filterText = filter ? mongoFilter(*filter) : QStringLiteral("{}");
        const QString sort = present(orderBy) ? QStringLiteral(".sort({%1: %2})")
                                                    .arg(jsonString(*orderBy), descending ? QStringLiteral("-1")
                                                                                          : QStringLiteral("1"))
                                              : QString();
        // The arg calls bind to this last literal only, before the pieces are joined, so percent
        // signs in the filter or the collection name are not taken for markers. The SQL branches
        // below depend on the same precedence.
        return mongoCollection(table) + QStringLiteral(".find(") + filterText + QLatin1Char(')') + sort +
               QStringLiteral(".skip(%1).limit(%2)").arg(skip).arg(rows);
    }
    const QString where = filter ? QStringLiteral(" WHERE ") + sqlFilter(*filter) : QString();
    const QString order = present(orderBy) ? QStringLiteral(" ORDER BY ") + quoteIdentifier(*orderBy) +
                                                 (descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC"))
                                           : QString();
    const QString from = QStringLiteral("SELECT * FROM ") + qualifiedName(table) + where;
    switch (_engine) {
    case DatabaseEngine::sqlServer:
        // SQL Server accepts OFFSET and FETCH only after an ORDER BY. Sorting by (SELECT NULL)
        // satisfies the syntax without asking for a particular order.
        return from + (order.isEmpty() ? QStringLiteral(" ORDER BY (SELECT NULL)") : order) +
               QStringLiteral(" OFFSET %1 ROWS FETCH NEXT %2 ROWS ONLY;").arg(skip).arg(rows);
    case DatabaseEngine::oracle:
        // Oracle allows this clause without ORDER BY, so nothing is added for an unsorted page.
        // The text has no closing semicolon, unlike the other SQL engines here.
        return from + order + QStringLiteral(" OFFSET %1 ROWS FETCH NEXT %2 ROWS ONLY").arg(skip).arg(rows);
    default:
        // Serves MySQL, PostgreSQL and SQLite. A limit of 50 with an offset of 100 ends in LIMIT
        // 50 OFFSET 100 and returns rows 101 to 150.
        return from + order + QStringLiteral(" LIMIT %1 OFFSET %2;").arg(rows).arg(skip);
    }
}

namespace {

// db.<collection>.find|aggregate|count(...) with cursor modifiers only: explain runs the
// text it is appended to, so anything that writes must never reach it.
bool isExplainableMongoQuery(const QString &statement)
{
    // The pattern is anchored at both ends: an optional sibling database, one collection, one
    // reading method, then only the listed cursor calls. A semicolon inside the arguments fails
    // the match. Thus db.users.find({}).limit(5) passes, while db.users.find({}).forEach(print)
    // does not.
    static const QRegularExpression shape(QStringLiteral(
        "^db(?:\\.getSiblingDB\\([^()]*\\))?\\.(?:getCollection\\([^()]*\\)|[A-Za-z_$][\\w$]*)"
        "\\.(?:find|aggregate|count|countDocuments)\\((?:[^;]*)\\)"
        "(?:\\s*\\.\\s*(?:sort|skip|limit|projection|hint|collation|maxTimeMS)\\([^;]*\\))*$"),
        QRegularExpression::DotMatchesEverythingOption);
    // The argument part of the first pattern accepts nearly any text, so this second one searches
    // the whole statement for writing calls. It also catches aggregate stages such as $out and
    // $merge, which write although aggregate itself is on the list of reading methods.
    static const QRegularExpression writes(
        QStringLiteral("\\.\\s*(?:insert\\w*|update\\w*|delete\\w*|remove|replace\\w*|drop\\w*|rename\\w*|"
                       "create\\w*|bulkWrite|findOneAnd\\w*|findAndModify|mapReduce)\\s*\\(|\\$out\\b|\\$merge\\b"));
    return shape.match(statement).hasMatch() && !writes.match(statement).hasMatch();
}

} // namespace

// Turns a statement into one that asks for its plan. Trimming and removing the final semicolon
// come first, because MongoDB needs a call appended to the expression and the SQL branches add
// their own semicolon. Input holding nothing but a semicolon is therefore reported as missing.
QString DatabaseDialectService::explainSql(const QString &statement) const
{
    static const QRegularExpression trailingSemicolon(QStringLiteral(";\\s*$"));
    QString text = statement.trimmed();
    const QRegularExpressionMatch match = trailingSemicolon.match(text);
    if (match.hasMatch())
        text.truncate(match.capturedStart());
    if (text.isEmpty())
        throw FormatError(FailureKind::DatabaseQueryRequired, QStringLiteral("A query is required."));
    if (_engine == DatabaseEngine::oracle || _engine == DatabaseEngine::sqlServer)
        throw UnsupportedOperationError(FailureKind::DatabaseEngineUnsupported,
                                        engineLabel() + QStringLiteral(" plans require a multi-step session workflow."),
                                        {engineLabel()});
    if (_engine == DatabaseEngine::redis)
        throw UnsupportedOperationError(FailureKind::DatabaseExplainUnsupported,
                                        QStringLiteral("Redis does not expose SQL execution plans."));
    // A plan prefix covers only the first statement; the rest would run for real.
    if (statementCountOf(_engine, text) > 1)
        throw FormatError(FailureKind::DatabaseExplainOneStatement, QStringLiteral("Explain one statement at a time."));
    switch (_engine) {
    case DatabaseEngine::postgresql:
        // The SQL prefixes ask for an estimated plan, without ANALYZE. PostgreSQL and MySQL return
        // it as JSON, SQLite as rows, so the reader of the result has to distinguish them.
        return QStringLiteral("EXPLAIN (FORMAT JSON) ") + text + QLatin1Char(';');
    case DatabaseEngine::mysql:
        return QStringLiteral("EXPLAIN FORMAT=JSON ") + text + QLatin1Char(';');
    case DatabaseEngine::sqlite:
        return QStringLiteral("EXPLAIN QUERY PLAN ") + text + QLatin1Char(';');
    // Only MongoDB gets here, since the checks above have already thrown for Oracle, SQL Server
    // and Redis.
    default:
        if (!isExplainableMongoQuery(text))
            throw FormatError(FailureKind::DatabaseExplainMongoOnly,
                              QStringLiteral("Only find, aggregate and count queries can be explained."));
        // The executionStats mode runs the query to gather its figures, unlike the plain EXPLAIN
        // forms above, so a slow find stays slow here.
        return text + QStringLiteral(".explain(\"executionStats\")");
    }
}

// The begin, commit and rollback texts belong together and have to be sent over the same
// connection, because the server keeps the transaction state per session.
QString DatabaseDialectService::beginTransactionSql() const
{
    switch (_engine) {
    case DatabaseEngine::mysql:
        return QStringLiteral("START TRANSACTION;");
    case DatabaseEngine::oracle:
        // Oracle opens transactions implicitly and has no BEGIN statement for it. SET TRANSACTION
        // must be the first statement of the transaction it describes.
        return QStringLiteral("SET TRANSACTION READ WRITE;");
    case DatabaseEngine::sqlServer:
        return QStringLiteral("BEGIN TRANSACTION;");
    case DatabaseEngine::redis:
        // After MULTI, Redis queues the commands and runs them at EXEC, so their results are not
        // available before the commit.
        return QStringLiteral("MULTI");
    case DatabaseEngine::mongodb:
        throw UnsupportedOperationError(FailureKind::DatabaseEngineUnsupported,
                                        QStringLiteral("MongoDB transactions require a driver session."),
                                        {QStringLiteral("MongoDB")});
    default:
        return QStringLiteral("BEGIN;");
    }
}

QString DatabaseDialectService::commitTransactionSql() const
{
    if (_engine == DatabaseEngine::mongodb)
        throw UnsupportedOperationError(FailureKind::DatabaseEngineUnsupported,
                                        QStringLiteral("MongoDB transactions require a driver session."),
                                        {QStringLiteral("MongoDB")});
    return _engine == DatabaseEngine::redis ? QStringLiteral("EXEC") : QStringLiteral("COMMIT;");
}

QString DatabaseDialectService::rollbackTransactionSql() const
{
    if (_engine == DatabaseEngine::mongodb)
        throw UnsupportedOperationError(FailureKind::DatabaseEngineUnsupported,
                                        QStringLiteral("MongoDB transactions require a driver session."),
                                        {QStringLiteral("MongoDB")});
    // DISCARD drops the queued Redis commands before they run; it does not undo commands that EXEC
    // has already carried out.
    return _engine == DatabaseEngine::redis ? QStringLiteral("DISCARD") : QStringLiteral("ROLLBACK;");
}

QList<DatabaseInspectionQuery> DatabaseDialectService::inspectionQueries(const DatabaseTableRef &table) const
{
    const QString t = sqlString(table.name);
    std::optional<QString> schema = table.schema;
    // The catalog queries compare the schema by value and cannot use the server's search path, so
    // a missing one is replaced by the engine's usual default.
    if (!schema && _engine == DatabaseEngine::postgresql)
        schema = QStringLiteral("public");
    if (!schema && _engine == DatabaseEngine::sqlServer)
        schema = QStringLiteral("dbo");
    const QString s = sqlString(schema);
    constexpr DatabaseCatalogSection indexes = DatabaseCatalogSection::indexes;
    constexpr DatabaseCatalogSection triggers = DatabaseCatalogSection::triggers;
    constexpr DatabaseCatalogSection relations = DatabaseCatalogSection::relations;
    switch (_engine) {
    case DatabaseEngine::mysql:
        return {
            {indexes, QStringLiteral("SHOW INDEX FROM ") + qualifiedName(table)},
            {triggers, present(table.database) ? QStringLiteral("SHOW TRIGGERS FROM ") + quoteIdentifier(*table.database) +
                                                     QStringLiteral(" WHERE `Table` = ") + t
                                               : QStringLiteral("SHOW TRIGGERS WHERE `Table` = ") + t},
            {relations,
             QStringLiteral("SELECT constraint_name AS name, column_name, referenced_table_schema, referenced_table_name, "
                            "referenced_column_name FROM information_schema.key_column_usage WHERE table_schema = ") +
                 sqlString(table.database.value_or(QString())) + QStringLiteral(" AND table_name = ") + t +
                 QStringLiteral(" AND referenced_table_name IS NOT NULL ORDER BY constraint_name, ordinal_position")},
        };
    case DatabaseEngine::postgresql:
        return {
            {indexes, QStringLiteral("SELECT indexname AS name, indexdef AS definition FROM pg_indexes WHERE schemaname = ") +
                          s + QStringLiteral(" AND tablename = ") + t + QStringLiteral(" ORDER BY indexname")},
            {triggers, QStringLiteral("SELECT trigger_name AS name, action_timing AS timing, event_manipulation AS event, "
                                      "action_statement AS definition FROM information_schema.triggers WHERE "
                                      "event_object_schema = ") +
                           s + QStringLiteral(" AND event_object_table = ") + t + QStringLiteral(" ORDER BY trigger_name")},
            {relations,
             QStringLiteral(
                 "SELECT tc.constraint_name AS name, kcu.column_name, ccu.table_schema AS referenced_schema, "
                 "ccu.table_name AS referenced_table, ccu.column_name AS referenced_column, rc.delete_rule AS on_delete "
                 "FROM information_schema.table_constraints tc JOIN information_schema.key_column_usage kcu ON "
                 "tc.constraint_name = kcu.constraint_name AND tc.constraint_schema = kcu.constraint_schema JOIN "
                 "information_schema.constraint_column_usage ccu ON ccu.constraint_name = tc.constraint_name AND "
                 "ccu.constraint_schema = tc.constraint_schema JOIN information_schema.referential_constraints rc ON "
                 "rc.constraint_name = tc.constraint_name AND rc.constraint_schema = tc.constraint_schema WHERE "
                 "tc.constraint_type = 'FOREIGN KEY' AND tc.table_schema = ") +
                 s + QStringLiteral(" AND tc.table_name = ") + t +
                 QStringLiteral(" ORDER BY tc.constraint_name, kcu.ordinal_position")},
        };
    case DatabaseEngine::oracle: {
        // Oracle stores unquoted names in upper case, so the input is raised to match: employees
        // is compared as EMPLOYEES. The fragment already ends in AND, so each query must continue
        // with its table condition right after it.
        const QString owner = QStringLiteral("UPPER(") + s + QStringLiteral(") AND ");
        const QString name = QStringLiteral("UPPER(") + t + QStringLiteral(")");
        return {
            {indexes, QStringLiteral("SELECT index_name AS name, uniqueness, index_type, status FROM all_indexes WHERE "
                                     "table_owner = ") +
                          owner + QStringLiteral("table_name = ") + name + QStringLiteral(" ORDER BY index_name")},
            {triggers, QStringLiteral("SELECT trigger_name AS name, trigger_type, triggering_event, status, trigger_body "
                                      "AS definition FROM all_triggers WHERE table_owner = ") +
                           owner + QStringLiteral("table_name = ") + name + QStringLiteral(" ORDER BY trigger_name")},
            {relations,
             QStringLiteral(
                 "SELECT c.constraint_name AS name, cc.column_name, r.owner AS referenced_schema, r.table_name AS "
                 "referenced_table, rcc.column_name AS referenced_column, c.delete_rule AS on_delete FROM all_constraints "
                 "c JOIN all_cons_columns cc ON c.owner = cc.owner AND c.constraint_name = cc.constraint_name JOIN "
                 "all_constraints r ON c.r_owner = r.owner AND c.r_constraint_name = r.constraint_name JOIN "
                 "all_cons_columns rcc ON r.owner = rcc.owner AND r.constraint_name = rcc.constraint_name AND "
                 "cc.position = rcc.position WHERE c.constraint_type = 'R' AND c.owner = ") +
                 owner + QStringLiteral("c.table_name = ") + name +
                 QStringLiteral(" ORDER BY c.constraint_name, cc.position")},
        };
    }
    case DatabaseEngine::sqlServer:
        // The IS NOT NULL test in the index query leaves out heaps, which sys.indexes lists as a
        // row without a name. In the relations query each column pair of a foreign key is one row,
        // ordered as in the constraint.
        return {
            {indexes, QStringLiteral("SELECT i.name, i.type_desc AS type, i.is_unique, i.is_primary_key FROM sys.indexes i "
                                     "JOIN sys.tables t ON i.object_id = t.object_id JOIN sys.schemas s ON t.schema_id = "
                                     "s.schema_id WHERE t.name = ") +
                          t + QStringLiteral(" AND s.name = ") + s +
                          QStringLiteral(" AND i.name IS NOT NULL ORDER BY i.name")},
            {triggers, QStringLiteral("SELECT tr.name, tr.is_disabled, OBJECT_DEFINITION(tr.object_id) AS definition FROM "
                                      "sys.triggers tr JOIN sys.tables t ON tr.parent_id = t.object_id JOIN sys.schemas s "
                                      "ON t.schema_id = s.schema_id WHERE t.name = ") +
                           t + QStringLiteral(" AND s.name = ") + s + QStringLiteral(" ORDER BY tr.name")},
            {relations,
             QStringLiteral(
                 "SELECT fk.name, pc.name AS column_name, rs.name AS referenced_schema, rt.name AS referenced_table, "
                 "rc.name AS referenced_column, fk.delete_referential_action_desc AS on_delete FROM sys.foreign_keys fk "
                 "JOIN sys.foreign_key_columns fkc ON fk.object_id = fkc.constraint_object_id JOIN sys.tables pt ON "
                 "fkc.parent_object_id = pt.object_id JOIN sys.schemas ps ON pt.schema_id = ps.schema_id JOIN "
                 "sys.columns pc ON pc.object_id = pt.object_id AND pc.column_id = fkc.parent_column_id JOIN sys.tables "
                 "rt ON fkc.referenced_object_id = rt.object_id JOIN sys.schemas rs ON rt.schema_id = rs.schema_id JOIN "
                 "sys.columns rc ON rc.object_id = rt.object_id AND rc.column_id = fkc.referenced_column_id WHERE "
                 "pt.name = ") +
                 t + QStringLiteral(" AND ps.name = ") + s + QStringLiteral(" ORDER BY fk.name, fkc.constraint_column_id")},
        };
    case DatabaseEngine::sqlite:
        return {
            {indexes, QStringLiteral("SELECT name, sql AS definition FROM sqlite_master WHERE type = 'index' AND tbl_name = ") +
                          t + QStringLiteral(" ORDER BY name")},
            {triggers,
             QStringLiteral("SELECT name, sql AS definition FROM sqlite_master WHERE type = 'trigger' AND tbl_name = ") + t +
                 QStringLiteral(" ORDER BY name")},
            {relations, QStringLiteral("PRAGMA foreign_key_list(") + quoteIdentifier(table.name) + QLatin1Char(')')},
        };
    case DatabaseEngine::redis:
        // Redis has no indexes, triggers or relations of this kind, so the empty list means there
        // is nothing to query and is not an error.
        return {};
    case DatabaseEngine::mongodb:
        return {{indexes, mongoCollection(table) + QStringLiteral(".getIndexes()")}};
    }
    return {};
}

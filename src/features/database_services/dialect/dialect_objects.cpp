/*
 * Builds the statement text that creates, drops, fills, edits and shares access to database
 * objects, in the form the chosen engine understands. The create and drop methods first ask
 * objectKinds whether the engine has the kind, so the switches after that check handle supported
 * kinds alone. Row edits quote their values through rowValue and build the WHERE clause in
 * rowPredicate, then wrap it in an engine-specific way of touching a single row; MongoDB leaves
 * this path early with shell calls made from mongoDocument. Permission changes are checked against
 * grantPrivileges before the privilege goes into the text. The methods are const and depend on the
 * engine given at construction, so equal arguments give equal text.
 */
#include "features/database_services/dialect/database_dialect_service.h"

#include "core/failure_kind.h"
#include "features/database_services/dialect/dialect_text.h"

using dialect_text::jsonString;

// The gate for createObjectTemplate and dropObjectSql, which refuse a kind not listed here. Adding
// a kind to an engine therefore needs a matching branch in both, or the create path falls out of
// its switch and returns an empty string.
QList<DatabaseObjectKind> DatabaseDialectService::objectKinds() const
{
    using K = DatabaseObjectKind;
    switch (_engine) {
    case DatabaseEngine::mysql:
        return {K::database, K::view, K::procedure, K::function, K::trigger};
    case DatabaseEngine::postgresql:
    case DatabaseEngine::sqlServer:
        return {K::database, K::schema, K::view, K::procedure, K::function, K::trigger, K::sequence};
    case DatabaseEngine::oracle:
        return {K::view, K::procedure, K::function, K::trigger, K::sequence};
    case DatabaseEngine::sqlite:
        return {K::view, K::trigger};
    case DatabaseEngine::redis:
        return {};
    case DatabaseEngine::mongodb:
        return {K::view};
    }
    // Reached only for a value outside the handled engines. The switch has no default, so
    // compilers that check enum switches can point out a newly added engine.
    return {};
}

// Checks run from general to specific: kind supported by the engine, object named, then table
// named for a trigger. The result is a starting point with a minimal body for the user to edit.
// The optional table is the trigger's target or the view's source.
QString DatabaseDialectService::createObjectTemplate(DatabaseObjectKind kind, const DatabaseTableRef &object,
                                                     const std::optional<DatabaseTableRef> &table) const
{
    using K = DatabaseObjectKind;
    const QString label = objectKindLabel(kind);
    if (!objectKinds().contains(kind))
        throw UnsupportedOperationError(FailureKind::DatabaseEngineUnsupported,
                                        engineLabel() + QStringLiteral(" does not support ") + label.toLower() +
                                        QStringLiteral(" creation here."), {engineLabel()});
    if (object.name.trimmed().isEmpty())
        throw FormatError(FailureKind::DatabaseObjectNameRequired, label + QStringLiteral(" name is required."));
    // A table whose name is blank counts as no table, so a trigger on "  " is refused just like
    // one with no table at all.
    const bool hasTable = table && !table->name.trimmed().isEmpty();
    if (kind == K::trigger && !hasTable)
        throw FormatError(FailureKind::DatabaseTriggerTableRequired, QStringLiteral("Trigger table is required."));
    const QString n = qualifiedName(object);
    // Databases and schemas take the bare name, since they are not created inside a schema; n
    // carries whatever qualification the ref gives.
    const QString bare = quoteIdentifier(object.name);
    const QString t = table ? qualifiedName(*table) : QString();
    // Placeholders go into the text without quoting, so a caller that wants them quoted passes the
    // quotes along, as the SQL Server and SQLite branches do.
    auto source = [&](const char *placeholder) { return table ? t : QString::fromLatin1(placeholder); };
    auto view = [&](const char *placeholder, const char *end) {
        return QStringLiteral("CREATE VIEW ") + n + QStringLiteral(" AS\nSELECT *\nFROM ") + source(placeholder) +
               QLatin1String(end);
    };
    // Left without a terminator so that a branch can add its own ending: PostgreSQL and SQL Server
    // append a semicolon, Oracle one more clause first.
    const QString sequence = QStringLiteral("CREATE SEQUENCE ") + n + QStringLiteral("\nSTART WITH 1\nINCREMENT BY 1");
    switch (_engine) {
    case DatabaseEngine::postgresql:
        switch (kind) {
        case K::database:
            return QStringLiteral("CREATE DATABASE ") + bare + QLatin1Char(';');
        case K::schema:
            return QStringLiteral("CREATE SCHEMA ") + bare + QLatin1Char(';');
        case K::sequence:
            return sequence + QLatin1Char(';');
        case K::view:
            return view("source_table", "; ");
        case K::procedure:
            // The $$ pair makes the body one string constant for PostgreSQL, so the semicolons
            // inside it belong to the body and do not end the CREATE statement.
            return QStringLiteral("CREATE PROCEDURE ") + n +
                   QStringLiteral("()\nLANGUAGE plpgsql\nAS $$\nBEGIN\n  NULL;\nEND;\n$$;");
        case K::function:
            return QStringLiteral("CREATE FUNCTION ") + n +
                   QStringLiteral("()\nRETURNS void\nLANGUAGE plpgsql\nAS $$\nBEGIN\n  NULL;\nEND;\n$$;");
        case K::trigger:
            // A PostgreSQL trigger name cannot carry a schema, because the trigger lives in its
            // table's schema; hence bare. The trigger runs a separate function, named after it:
            // "audit" calls "audit_function". The template does not create that function, and the
            // server rejects the statement until it exists.
            return QStringLiteral("CREATE TRIGGER ") + bare + QStringLiteral("\nBEFORE INSERT ON ") + t +
                   QStringLiteral("\nFOR EACH ROW\nEXECUTE FUNCTION ") +
                   quoteIdentifier(object.name + QStringLiteral("_function")) + QStringLiteral("();");
        }
        break;
    case DatabaseEngine::mysql:
        switch (kind) {
        case K::database:
            return QStringLiteral("CREATE DATABASE ") + bare +
                   QStringLiteral("\nCHARACTER SET utf8mb4\nCOLLATE utf8mb4_unicode_ci;");
        case K::view:
            return view("source_table", ";");
        case K::procedure:
            return QStringLiteral("CREATE PROCEDURE ") + n + QStringLiteral("()\nBEGIN\n  SELECT 1;\nEND;");
        case K::function:
            // DETERMINISTIC matters when binary logging is on: by default MySQL then refuses a
            // function that declares neither this nor how it uses data.
            return QStringLiteral("CREATE FUNCTION ") + n +
                   QStringLiteral("()\nRETURNS INT\nDETERMINISTIC\nBEGIN\n  RETURN 1;\nEND;");
        case K::trigger:
            // The body sets a session variable because a MySQL trigger may not return a result
            // set, so the SELECT 1 used in the procedure template would be rejected here.
            return QStringLiteral("CREATE TRIGGER ") + bare + QStringLiteral("\nBEFORE INSERT ON ") + t +
                   QStringLiteral("\nFOR EACH ROW\nBEGIN\n  SET @tarvex_trigger = 1;\nEND;");
        // Schema and sequence end here; objectKinds leaves them out for MySQL, so the check at the
        // top has already thrown.
        default:
            break;
        }
        break;
    case DatabaseEngine::sqlServer:
        switch (kind) {
        case K::database:
            return QStringLiteral("CREATE DATABASE ") + bare + QLatin1Char(';');
        case K::schema:
            return QStringLiteral("CREATE SCHEMA ") + bare + QLatin1Char(';');
        case K::view:
            return view("[source_table]", ";");
        case K::sequence:
            return sequence + QLatin1Char(';');
        case K::procedure:
            return QStringLiteral("CREATE PROCEDURE ") + n +
                   QStringLiteral("\nAS\nBEGIN\n  SET NOCOUNT ON;\n  SELECT 1;\nEND;");
        case K::function:
            return QStringLiteral("CREATE FUNCTION ") + n + QStringLiteral("()\nRETURNS INT\nAS\nBEGIN\n  RETURN 1;\nEND;");
        case K::trigger:
            // T-SQL has no BEFORE triggers and no FOR EACH ROW, so this one is AFTER INSERT and
            // fires once per statement, however many rows were inserted. NOCOUNT keeps its
            // statements from adding row-count messages to the caller's results.
            return QStringLiteral("CREATE TRIGGER ") + n + QStringLiteral("\nON ") + t +
                   QStringLiteral("\nAFTER INSERT\nAS\nBEGIN\n  SET NOCOUNT ON;\nEND;");
        }
        break;
    case DatabaseEngine::oracle:
        switch (kind) {
        case K::view:
            return view("source_table", ";");
        case K::sequence:
            return sequence + QStringLiteral("\nNOCACHE;");
        case K::procedure:
            // OR REPLACE makes the procedure, function and trigger templates overwrite an existing
            // object of the same name, whereas the view and sequence templates fail when the name
            // is taken.
            return QStringLiteral("CREATE OR REPLACE PROCEDURE ") + n + QStringLiteral("\nAS\nBEGIN\n  NULL;\nEND;");
        case K::function:
            return QStringLiteral("CREATE OR REPLACE FUNCTION ") + n +
                   QStringLiteral("\nRETURN NUMBER\nAS\nBEGIN\n  RETURN 1;\nEND;");
        case K::trigger:
            return QStringLiteral("CREATE OR REPLACE TRIGGER ") + n + QStringLiteral("\nBEFORE INSERT ON ") + t +
                   QStringLiteral("\nFOR EACH ROW\nBEGIN\n  NULL;\nEND;");
        default:
            break;
        }
        break;
    case DatabaseEngine::sqlite:
        // SQLite supports views and triggers alone here, so whatever is not a view must be a
        // trigger whose table was checked above. Its trigger body needs at least one statement,
        // which SELECT 1 provides.
        if (kind == K::view)
            return view("\"source_table\"", ";");
        return QStringLiteral("CREATE TRIGGER ") + n + QStringLiteral("\nBEFORE INSERT ON ") + t +
               QStringLiteral("\nBEGIN\n  SELECT 1;\nEND;");
    case DatabaseEngine::mongodb:
        // The source is passed as a plain collection name, not a qualified one, since createView
        // looks it up in the database it is called on. The empty pipeline shows the source
        // documents unchanged.
        return mongoDatabase(object) + QStringLiteral(".createView(") + jsonString(object.name) + QStringLiteral(", ") +
               jsonString(table ? table->name : QStringLiteral("source_collection")) + QStringLiteral(", [])");
    case DatabaseEngine::redis:
        break;
    }
    // Redis has no object kinds, so it is refused by the first check and does not get this far.
    return {};
}

// Applies the same kind and name checks as createObjectTemplate, but demands a table in one case
// only: a PostgreSQL trigger, whose name is unique just within its table and so needs an ON
// clause.
QString DatabaseDialectService::dropObjectSql(DatabaseObjectKind kind, const DatabaseTableRef &object,
                                              const std::optional<DatabaseTableRef> &table) const
{
    using K = DatabaseObjectKind;
    const QString label = objectKindLabel(kind);
    if (!objectKinds().contains(kind))
        throw UnsupportedOperationError(FailureKind::DatabaseEngineUnsupported,
                                        engineLabel() + QStringLiteral(" does not support ") + label.toLower() +
                                        QStringLiteral(" removal here."), {engineLabel()});
    if (object.name.trimmed().isEmpty())
        throw FormatError(FailureKind::DatabaseObjectNameRequired, label + QStringLiteral(" name is required."));
    if (_engine == DatabaseEngine::postgresql && kind == K::trigger && !(table && !table->name.trimmed().isEmpty()))
        throw FormatError(FailureKind::DatabaseTriggerTableRequired,
                          QStringLiteral("PostgreSQL trigger table is required."));
    const QString n = qualifiedName(object);
    const QString bare = quoteIdentifier(object.name);
    // The display label doubles as the SQL keyword, for example "View" becoming VIEW. The text
    // from objectKindLabel must therefore stay the SQL word; a translated label would produce a
    // broken DROP statement.
    const QString keyword = label.toUpper();
    const QString ifExists = QStringLiteral("DROP ") + keyword + QStringLiteral(" IF EXISTS ");
    switch (_engine) {
    case DatabaseEngine::postgresql:
        if (kind == K::database)
            return ifExists + bare + QLatin1Char(';');
        // CASCADE removes what the schema contains and what depends on it. Without it PostgreSQL
        // refuses to drop a schema that still holds objects.
        if (kind == K::schema)
            return ifExists + bare + QStringLiteral(" CASCADE;");
        if (kind == K::trigger)
            return ifExists + bare + QStringLiteral(" ON ") + qualifiedName(*table) + QLatin1Char(';');
        return ifExists + n + QLatin1Char(';');
    case DatabaseEngine::sqlServer:
        if (kind == K::database)
            return ifExists + bare + QLatin1Char(';');
        // SQL Server has no CASCADE for schemas, so the server rejects this while the schema still
        // contains objects.
        if (kind == K::schema)
            return QStringLiteral("DROP SCHEMA ") + bare + QLatin1Char(';');
        return ifExists + n + QLatin1Char(';');
    case DatabaseEngine::oracle:
        // There is no IF EXISTS here, so dropping an object that is already gone is reported as an
        // error by Oracle, unlike in the other SQL branches that use ifExists.
        return QStringLiteral("DROP ") + keyword + QLatin1Char(' ') + n + QLatin1Char(';');
    case DatabaseEngine::mongodb:
        // MongoDB drops a view with the same call as a collection, and views are the one kind it
        // lists.
        return mongoCollection(object) + QStringLiteral(".drop()");
    default:
        return ifExists + n + QLatin1Char(';');
    }
}

// Used both as the document to insert and as the filter or $set body of an edit, so a change to
// how entries are written affects matching as well as storing. Entries keep the row's order, and
// an empty row gives {}.
QString DatabaseDialectService::mongoDocument(const DatabaseRowValues &row) const
{
    QStringList entries;
    for (const auto &[column, value] : row)
        entries.append(jsonString(column) + QStringLiteral(": ") + dialect_text::mongoValue(value));
    return QLatin1Char('{') + entries.join(QStringLiteral(", ")) + QLatin1Char('}');
}

// Goes through the multi-row path so the checks and engine forms stay in one place. An empty row
// is still refused there, by the test on the first row's columns.
QString DatabaseDialectService::insertRowSql(const DatabaseTableRef &table, const DatabaseRowValues &row) const
{
    return insertRowsSql(table, {row});
}

namespace {

// Tells three cases apart: nullopt when the row lacks the column, a pointer to an empty optional
// when the column is present but NULL, and a pointer to the text otherwise. The pointer refers
// into row, so it must not outlive it. With a repeated column name the first entry wins.
std::optional<const std::optional<QString> *> dialectRowValue(const DatabaseRowValues &row, const QString &column)
{
    for (const auto &entry : row) {
        if (entry.first == column)
            return &entry.second;
    }
    return std::nullopt;
}

} // namespace

// The first row fixes the column list and its order, and later rows are matched by name. With a
// first row of (id, name), a later row given as (name, id) is accepted and its values are put back
// in id, name order. A missing column raises an error and is not filled with NULL, so a mismatch
// cannot silently store incomplete rows.
QString DatabaseDialectService::insertRowsSql(const DatabaseTableRef &table, const QList<DatabaseRowValues> &rows) const
{
    if (rows.isEmpty())
        throw FormatError(FailureKind::DatabaseRowsRequired, QStringLiteral("Include at least one row."));
    if (rows.first().isEmpty())
        throw FormatError(FailureKind::DatabaseRowValuesRequired, QStringLiteral("Include at least one column value."));
    QStringList columns;
    for (const auto &entry : rows.first())
        columns.append(entry.first);
    QList<QStringList> values;
    for (const DatabaseRowValues &row : rows) {
        // The size test catches extra columns, which the lookup by name below would not notice;
        // the lookup catches missing or differently named ones.
        if (row.size() != columns.size())
            throw FormatError(FailureKind::DatabaseRowsColumnsDiffer,
                              QStringLiteral("Imported rows must use the same columns."));
        QStringList rowValues;
        for (const QString &column : columns) {
            const auto value = dialectRowValue(row, column);
            if (!value)
                throw FormatError(FailureKind::DatabaseRowsColumnsDiffer,
                                  QStringLiteral("Imported rows must use the same columns."));
            // The first star unwraps the lookup result and the second follows its pointer, leaving
            // the optional cell value; an absent one becomes NULL.
            rowValues.append(sqlValue(**value));
        }
        values.append(rowValues);
    }
    // The engine is tested after the row checks, so malformed rows raise FormatError even for
    // Redis.
    if (_engine == DatabaseEngine::redis)
        throw UnsupportedOperationError(FailureKind::DatabaseEngineUnsupported,
                                        QStringLiteral("Redis rows are created with key commands."),
                                        {QStringLiteral("Redis")});
    // The SQL literals gathered above are not used for MongoDB; the loop has served as the column
    // check, and documents are built again from the rows themselves.
    if (_engine == DatabaseEngine::mongodb) {
        if (rows.size() == 1)
            return mongoCollection(table) + QStringLiteral(".insertOne(") + mongoDocument(rows.first()) + QLatin1Char(')');
        QStringList documents;
        for (const DatabaseRowValues &row : rows)
            documents.append(mongoDocument(row));
        return mongoCollection(table) + QStringLiteral(".insertMany([") + documents.join(QStringLiteral(", ")) +
               QStringLiteral("])");
    }
    QStringList quoted;
    for (const QString &column : columns)
        quoted.append(quoteIdentifier(column));
    const QString c = quoted.join(QStringLiteral(", "));
    const QString n = qualifiedName(table);
    QStringList lines;
    // INSERT ALL stands in for a VALUES list with several tuples. It runs its INTO clauses once
    // per row of the closing SELECT, and DUAL has exactly one row, so each tuple is inserted once.
    // A single Oracle row takes the ordinary form below.
    if (_engine == DatabaseEngine::oracle && rows.size() > 1) {
        for (const QStringList &row : values)
            lines.append(QStringLiteral("  INTO ") + n + QStringLiteral(" (") + c + QStringLiteral(") VALUES (") +
                         row.join(QStringLiteral(", ")) + QLatin1Char(')'));
        return QStringLiteral("INSERT ALL\n") + lines.join(QLatin1Char('\n')) + QStringLiteral("\nSELECT 1 FROM DUAL;");
    }
    for (const QStringList &row : values)
        lines.append(QLatin1Char('(') + row.join(QStringLiteral(", ")) + QLatin1Char(')'));
    return QStringLiteral("INSERT INTO ") + n + QStringLiteral(" (") + c + QStringLiteral(") VALUES\n  ") +
           lines.join(QStringLiteral(",\n  ")) + QLatin1Char(';');
}

// An absent value is NULL even in a binary column, because the whole && test is the condition of
// the ?: operator. A present value in a listed column is written as the literal of its UTF-8
// bytes.
QString DatabaseDialectService::rowValue(const QString &column, const std::optional<QString> &value,
                                         const QStringList &binaryColumns) const
{
    return value && binaryColumns.contains(column) ? binaryLiteral(value->toUtf8()) : sqlValue(value);
}

// Joins one term per original column with AND, so a row matches when all the given values still
// hold. An empty original would give an empty string and leave WHERE without a condition;
// updateRowSql and deleteRowSql refuse it beforehand.
QString DatabaseDialectService::rowPredicate(const DatabaseRowValues &original, const QStringList &binaryColumns,
                                             const QStringList &numberColumns) const
{
    QStringList terms;
    for (const auto &[column, value] : original) {
        const QString c = quoteIdentifier(column);
        // Comparing with = NULL yields unknown and matches no row, hence the separate IS NULL
        // term.
        if (!value) {
            terms.append(c + QStringLiteral(" IS NULL"));
            continue;
        }
        const QString v = rowValue(column, value, binaryColumns);
        // A FLOAT equals no literal of the digits the server shows for it; its text does.
        // The value is still compared for a BIT, whose text is its bytes.
        if (_engine == DatabaseEngine::mysql && numberColumns.contains(column))
            terms.append(QStringLiteral("(") + c + QStringLiteral(" = ") + v + QStringLiteral(" OR CAST(") + c +
                         QStringLiteral(" AS CHAR) = ") + v + QLatin1Char(')'));
        else
            terms.append(c + QStringLiteral(" = ") + v);
    }
    return terms.join(QStringLiteral(" AND "));
}

// Finds the row by its original values and sets only the changed columns. Changing name from 'a'
// to 'b' where id is '7' gives SET name = 'b' with a WHERE on id = '7' and, if it was supplied,
// name = 'a', so a row altered meanwhile in a supplied column is no longer matched.
QString DatabaseDialectService::updateRowSql(const DatabaseTableRef &table, const DatabaseRowChange &change) const
{
    if (change.original.isEmpty() || change.changes.isEmpty())
        throw FormatError(FailureKind::DatabaseRowNoChanges,
                          QStringLiteral("Original row values and at least one change are required."));
    if (_engine == DatabaseEngine::redis)
        throw UnsupportedOperationError(FailureKind::DatabaseEngineUnsupported,
                                        QStringLiteral("Redis rows are edited with key commands."),
                                        {QStringLiteral("Redis")});
    // updateOne stops at the first match, and $set leaves the fields not named in the changes as
    // they are; without it the call would not be a field update.
    if (_engine == DatabaseEngine::mongodb)
        return mongoCollection(table) + QStringLiteral(".updateOne(") + mongoDocument(change.original) +
               QStringLiteral(", {$set: ") + mongoDocument(change.changes) + QStringLiteral("})");
    QStringList sets;
    for (const auto &[column, value] : change.changes)
        sets.append(quoteIdentifier(column) + QStringLiteral(" = ") + rowValue(column, value, change.binaryColumns));
    const QString s = sets.join(QStringLiteral(", "));
    const QString p = rowPredicate(change.original, change.binaryColumns, change.numberColumns);
    const QString n = qualifiedName(table);
    // In a table without a key, several identical rows can match the predicate, and editing one
    // must not change its twins. Each branch therefore limits the statement to one row with what
    // its engine offers.
    switch (_engine) {
    case DatabaseEngine::mysql:
        return QStringLiteral("UPDATE ") + n + QStringLiteral(" SET ") + s + QStringLiteral(" WHERE ") + p +
               QStringLiteral(" LIMIT 1;");
    case DatabaseEngine::sqlServer:
        return QStringLiteral("UPDATE TOP (1) ") + n + QStringLiteral(" SET ") + s + QStringLiteral(" WHERE ") + p +
               QLatin1Char(';');
    // PostgreSQL has no LIMIT on UPDATE, so a subquery picks the physical address (ctid) of one
    // matching row. The lookup stays in the same statement because a ctid changes when its row is
    // updated and is no lasting key.
    case DatabaseEngine::postgresql:
        return QStringLiteral("UPDATE ") + n + QStringLiteral(" SET ") + s +
               QStringLiteral(" WHERE ctid IN (SELECT ctid FROM ") + n + QStringLiteral(" WHERE ") + p +
               QStringLiteral(" LIMIT 1);");
    case DatabaseEngine::sqlite:
        return QStringLiteral("UPDATE ") + n + QStringLiteral(" SET ") + s +
               QStringLiteral(" WHERE rowid IN (SELECT rowid FROM ") + n + QStringLiteral(" WHERE ") + p +
               QStringLiteral(" LIMIT 1);");
    // Oracle is what remains, as Redis and MongoDB have left above. ROWNUM counts rows as they
    // pass the other conditions, so = 1 picks the first match.
    default:
        return QStringLiteral("UPDATE ") + n + QStringLiteral(" SET ") + s +
               QStringLiteral(" WHERE ROWID IN (SELECT ROWID FROM ") + n + QStringLiteral(" WHERE ") + p +
               QStringLiteral(" AND ROWNUM = 1);");
    }
}

// Mirrors updateRowSql: the same predicate and the same one-row limit per engine, so deleting one
// of two identical rows leaves the other. The column lists must name the same binary and number
// columns as for an update, or the predicate may miss the row.
QString DatabaseDialectService::deleteRowSql(const DatabaseTableRef &table, const DatabaseRowValues &original,
                                             const QStringList &binaryColumns, const QStringList &numberColumns) const
{
    if (original.isEmpty())
        throw FormatError(FailureKind::Unexpected, QStringLiteral("Original row values are required."));
    if (_engine == DatabaseEngine::redis)
        throw UnsupportedOperationError(FailureKind::DatabaseEngineUnsupported,
                                        QStringLiteral("Redis rows are edited with key commands."),
                                        {QStringLiteral("Redis")});
    if (_engine == DatabaseEngine::mongodb)
        return mongoCollection(table) + QStringLiteral(".deleteOne(") + mongoDocument(original) + QLatin1Char(')');
    const QString p = rowPredicate(original, binaryColumns, numberColumns);
    const QString n = qualifiedName(table);
    switch (_engine) {
    case DatabaseEngine::mysql:
        return QStringLiteral("DELETE FROM ") + n + QStringLiteral(" WHERE ") + p + QStringLiteral(" LIMIT 1;");
    case DatabaseEngine::sqlServer:
        return QStringLiteral("DELETE TOP (1) FROM ") + n + QStringLiteral(" WHERE ") + p + QLatin1Char(';');
    case DatabaseEngine::postgresql:
        return QStringLiteral("DELETE FROM ") + n + QStringLiteral(" WHERE ctid IN (SELECT ctid FROM ") + n +
               QStringLiteral(" WHERE ") + p + QStringLiteral(" LIMIT 1);");
    case DatabaseEngine::sqlite:
        return QStringLiteral("DELETE FROM ") + n + QStringLiteral(" WHERE rowid IN (SELECT rowid FROM ") + n +
               QStringLiteral(" WHERE ") + p + QStringLiteral(" LIMIT 1);");
    default:
        return QStringLiteral("DELETE FROM ") + n + QStringLiteral(" WHERE ROWID IN (SELECT ROWID FROM ") + n +
               QStringLiteral(" WHERE ") + p + QStringLiteral(" AND ROWNUM = 1);");
    }
}

// Serves as the allow-list for securityChangeSql, which compares case-sensitively: "SELECT" passes
// and "select" does not. The entries are written into statements without quoting, so they must
// remain plain keywords. The empty SQLite list means any permission change there is refused.
QStringList DatabaseDialectService::grantPrivileges() const
{
    switch (_engine) {
    case DatabaseEngine::mongodb:
        return {"read", "readWrite", "dbAdmin", "userAdmin", "dbOwner"};
    case DatabaseEngine::redis:
        return {"@read", "@write", "@connection", "@pubsub", "@scripting", "@admin"};
    case DatabaseEngine::sqlite:
        return {};
    default:
        return {"SELECT", "INSERT", "UPDATE", "DELETE", "REFERENCES", "EXECUTE"};
    }
}

// Splits at the last @, since a user name may itself contain one: "a@b@localhost" gives user "a@b"
// and host "localhost". A name without @ gets the host "%", which MySQL reads as any host, while
// "app@" is refused for its empty host. The two parts are quoted separately because MySQL would
// take a single quoted 'app@localhost' as a user name alone.
QString DatabaseDialectService::mysqlPrincipal(const QString &principal) const
{
    const qsizetype at = principal.lastIndexOf(QLatin1Char('@'));
    const bool split = at > 0;
    const QString user = split ? principal.left(at) : principal;
    const QString host = split ? principal.mid(at + 1) : QStringLiteral("%");
    if (user.trimmed().isEmpty() || host.trimmed().isEmpty())
        throw FormatError(FailureKind::DatabaseMysqlPrincipalInvalid,
                          QStringLiteral("Use a MySQL principal such as user@host."));
    return sqlString(user) + QLatin1Char('@') + sqlString(host);
}

// Principal and privilege are checked for all engines first; what the target must hold then
// depends on the engine. MongoDB needs the database, Redis accepts an empty name, and the SQL
// engines need an object name. Only the SQL text uses withGrantOption.
QString DatabaseDialectService::securityChangeSql(DatabasePermissionAction action, const DatabaseTableRef &target,
                                                  const QString &principal, const QString &privilege,
                                                  bool withGrantOption) const
{
    const bool grant = action == DatabasePermissionAction::grant;
    const QString who = principal.trimmed();
    const QString what = privilege.trimmed();
    if (who.isEmpty())
        throw FormatError(FailureKind::DatabasePrincipalRequired, QStringLiteral("Principal is required."));
    if (!grantPrivileges().contains(what))
        throw FormatError(FailureKind::DatabasePermissionUnsupported, QStringLiteral("Select a supported permission."));
    if (_engine == DatabaseEngine::mongodb) {
        const QString database = target.database.value_or(QString()).trimmed();
        if (database.isEmpty())
            throw FormatError(FailureKind::DatabaseMongoDatabaseRequired,
                              QStringLiteral("MongoDB database is required."));
        return QStringLiteral("db.") + (grant ? QStringLiteral("grantRolesToUser") : QStringLiteral("revokeRolesFromUser")) +
               QLatin1Char('(') + jsonString(who) + QStringLiteral(", [{role: ") + jsonString(what) +
               QStringLiteral(", db: ") + jsonString(database) + QStringLiteral("}])");
    }
    // The sign adds or removes the command category, so granting "@read" writes +@read. A key
    // pattern such as ~cache:* is added on a grant that names a target; a revoke alters the
    // category and leaves the user's key patterns alone.
    if (_engine == DatabaseEngine::redis) {
        QString text = QStringLiteral("ACL SETUSER ") + jsonString(who) + QLatin1Char(' ') +
                       (grant ? QLatin1Char('+') : QLatin1Char('-')) + what;
        if (grant && !target.name.trimmed().isEmpty())
            text += QLatin1Char(' ') + jsonString(QLatin1Char('~') + target.name.trimmed());
        return text;
    }
    if (target.name.trimmed().isEmpty())
        throw FormatError(FailureKind::DatabaseObjectRequired, QStringLiteral("Database object is required."));
    // A MySQL account is a user and host pair of string literals, while the other SQL engines name
    // the principal with an ordinary identifier.
    const QString quotedPrincipal = _engine == DatabaseEngine::mysql ? mysqlPrincipal(who) : quoteIdentifier(who);
    // WITH GRANT OPTION is added to a grant alone, since REVOKE has no such trailing clause; the
    // flag is ignored when revoking.
    return (grant ? QStringLiteral("GRANT ") : QStringLiteral("REVOKE ")) + what + QStringLiteral(" ON ") +
           qualifiedName(target) + (grant ? QStringLiteral(" TO ") : QStringLiteral(" FROM ")) + quotedPrincipal +
           (grant && withGrantOption ? QStringLiteral(" WITH GRANT OPTION") : QString()) + QLatin1Char(';');
}

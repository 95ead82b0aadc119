#pragma once

#include "features/database_services/dialect/dialect_records.h"
#include "features/database_services/profiles/database_profile.h"

// Every SQL, command or document text the workspace generates for one engine. Pure: it
// never touches a database; bad input raises FormatError, what the engine cannot do
// UnsupportedOperationError.
class DatabaseDialectService {
public:
    // mysqlBackslashEscapes: false when the MySQL session's sql_mode holds
    // NO_BACKSLASH_ESCAPES, so literals keep backslashes as they are.
    explicit DatabaseDialectService(DatabaseEngine engine, bool mysqlBackslashEscapes = true);

    DatabaseEngine engine() const { return _engine; }

    QString quoteIdentifier(const QString &identifier) const;
    QString qualifiedName(const DatabaseTableRef &table) const;
    // A string literal of the engine; absent gives the empty literal.
    QString sqlString(const std::optional<QString> &value) const;
    // NULL for an absent value, else sqlString.
    QString sqlValue(const std::optional<QString> &value) const;
    // The engine's literal of bytes (X'00ff', decode('00ff', 'hex'), 0x00ff, HEXTORAW).
    QString binaryLiteral(const QByteArray &bytes) const;
    // The primary key's columns of a table, one row each in key order; empty for an engine
    // whose rows are matched by all their values.
    QString primaryKeySql(const DatabaseTableRef &table) const;

    QString browsePageSql(const DatabaseTableRef &table, bool descending, const std::optional<DatabaseBrowseFilter> &filter,
                          int limit, int offset, const std::optional<QString> &orderBy) const;
    QString explainSql(const QString &statement) const;
    QString beginTransactionSql() const;
    QString commitTransactionSql() const;
    QString rollbackTransactionSql() const;
    QList<DatabaseInspectionQuery> inspectionQueries(const DatabaseTableRef &table) const;

    // Table designer.
    QStringList columnTypes() const;
    QString createTableSql(const DatabaseCreateTableSpec &spec) const;
    QString addColumnSql(const DatabaseTableRef &table, const DatabaseColumnDefinition &column) const;
    QString dropColumnSql(const DatabaseTableRef &table, const QString &column) const;
    QString renameColumnSql(const DatabaseTableRef &table, const QString &current, const QString &newName) const;
    QString createIndexSql(const DatabaseTableRef &table, const DatabaseIndexDefinition &index) const;
    QString dropIndexSql(const DatabaseTableRef &table, const QString &index) const;
    QString addForeignKeySql(const DatabaseTableRef &table, const DatabaseForeignKeyDefinition &key) const;
    QString dropForeignKeySql(const DatabaseTableRef &table, const QString &constraint) const;
    QString dropTableSql(const DatabaseTableRef &table) const;
    QString truncateTableSql(const DatabaseTableRef &table) const;
    QString renameTableSql(const DatabaseTableRef &table, const QString &newName) const;

    // Objects, rows and grants.
    QList<DatabaseObjectKind> objectKinds() const;
    QString createObjectTemplate(DatabaseObjectKind kind, const DatabaseTableRef &object,
                                 const std::optional<DatabaseTableRef> &table) const;
    QString dropObjectSql(DatabaseObjectKind kind, const DatabaseTableRef &object,
                          const std::optional<DatabaseTableRef> &table) const;
    QString insertRowSql(const DatabaseTableRef &table, const DatabaseRowValues &row) const;
    QString insertRowsSql(const DatabaseTableRef &table, const QList<DatabaseRowValues> &rows) const;
    QString updateRowSql(const DatabaseTableRef &table, const DatabaseRowChange &change) const;
    QString deleteRowSql(const DatabaseTableRef &table, const DatabaseRowValues &original,
                         const QStringList &binaryColumns = {}, const QStringList &numberColumns = {}) const;
    QStringList grantPrivileges() const;
    QString securityChangeSql(DatabasePermissionAction action, const DatabaseTableRef &target, const QString &principal,
                              const QString &privilege, bool withGrantOption) const;

private:
    QString sqlFilter(const DatabaseBrowseFilter &filter) const;
    QString mongoFilter(const DatabaseBrowseFilter &filter) const;
    // "db" or the sibling database a ref names, for MongoDB texts.
    QString mongoDatabase(const DatabaseTableRef &table) const;
    QString mongoCollection(const DatabaseTableRef &table) const;
    QString mongoDocument(const DatabaseRowValues &row) const;
    QString autoIncrementSql(const DatabaseColumnDefinition &column) const;
    QString columnWords(const DatabaseColumnDefinition &column, bool notNull) const;
    QString rowPredicate(const DatabaseRowValues &original, const QStringList &binaryColumns,
                         const QStringList &numberColumns) const;
    QString rowValue(const QString &column, const std::optional<QString> &value, const QStringList &binaryColumns) const;
    QString mysqlPrincipal(const QString &principal) const;
    QString engineLabel() const;

    DatabaseEngine _engine;
    bool _mysqlBackslashEscapes;
};

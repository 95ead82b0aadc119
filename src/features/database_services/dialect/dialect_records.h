#pragma once

#include "core/errors.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

// The engine cannot do what was asked; the message is shown as it is.
class UnsupportedOperationError : public AppError {
public:
    using AppError::AppError;
};

// The address of a table, view, collection or other named object.
struct DatabaseTableRef {
    QString name;
    std::optional<QString> database = std::nullopt;
    std::optional<QString> schema = std::nullopt;
    bool operator==(const DatabaseTableRef &) const = default;
};

enum class DatabaseFilterOperator {
    equals,
    notEquals,
    greaterThan,
    greaterOrEqual,
    lessThan,
    lessOrEqual,
    contains,
    startsWith,
    isNull,
    isNotNull,
};

struct DatabaseBrowseFilter {
    QString column;
    DatabaseFilterOperator op = DatabaseFilterOperator::equals;
    std::optional<QString> value = std::nullopt;
};

// Which catalogue listing a section is: a stable key, since the tab title is the screen's
// text in the user's language.
enum class DatabaseCatalogSection {
    users,
    roles,
    objectGrants,
    databaseGrants,
    roleMembership,
    roleGrants,
    principals,
    permissions,
    rules,
    views,
    routines,
    triggers,
    events,
    sequences,
    indexes,
    relations,
};

struct DatabaseInspectionQuery {
    DatabaseCatalogSection section;
    QString sql;
    bool operator==(const DatabaseInspectionQuery &) const = default;
};

struct DatabaseColumnDefinition {
    QString name;
    QString type = QString();
    bool nullable = true;
    bool primaryKey = false;
    bool autoIncrement = false;
};

struct DatabaseCreateTableSpec {
    DatabaseTableRef table;
    QList<DatabaseColumnDefinition> columns;
};

struct DatabaseIndexDefinition {
    QString name;
    QStringList columns = {};
    bool unique = false;
};

struct DatabaseForeignKeyDefinition {
    QString name;
    QStringList columns;
    DatabaseTableRef referencedTable;
    QStringList referencedColumns;
    QString onDelete;
};

enum class DatabaseObjectKind { database, schema, view, procedure, function, trigger, sequence };
QString objectKindLabel(DatabaseObjectKind kind);

// Column name to value text (absent: SQL NULL), in insertion order.
using DatabaseRowValues = QList<std::pair<QString, std::optional<QString>>>;

struct DatabaseRowChange {
    DatabaseRowValues original;
    DatabaseRowValues changes;
    // Columns whose values are bytes: written as the engine's binary literals.
    QStringList binaryColumns = {};
    // Columns of numbers: on MySQL a FLOAT's text names no float, so the server's text of
    // the value is compared too.
    QStringList numberColumns = {};
};

// A table's primary key: its columns in order, and those of them whose values the server
// shows rounded (MySQL's FLOAT), which the text of a value is compared to as well.
struct DatabaseTableKey {
    QStringList columns;
    QStringList rounded = {};
};

enum class DatabasePermissionAction { grant, revoke };

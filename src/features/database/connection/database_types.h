#pragma once

#include <QString>
#include <variant>

// The engine of a connection; the order is relied on by the runtime service.
enum class DatabaseType { mysql, pg, oracle, mssql, sqlite, redis, mongodb };

// The coarse kind of a column; its name is what result columns report as their type.
enum class DataType { number, char_, time, blob, json, dataSet };
QString dataTypeName(DataType type);

// A database position of engines whose position is one name.
struct DatabaseMode {
    QString database;
    bool operator==(const DatabaseMode &) const = default;
};
// PostgreSQL's: database and schema.
struct SchemaMode {
    QString database;
    QString schema;
    bool operator==(const SchemaMode &) const = default;
};
using DatabaseRef = std::variant<DatabaseMode, SchemaMode>;

QString databaseOf(const DatabaseRef &ref);
QString databaseRefText(const DatabaseRef &ref);

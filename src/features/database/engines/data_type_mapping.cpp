/*
 * Sorts the column type names that database servers report into the few DataType groups. Four of
 * the five functions normalise the case of the name and hand a table of exact names to one shared
 * lookup, while the SQLite one searches for word fragments instead. An unmatched name is no error:
 * it falls back to a group chosen per engine. The functions keep no state, so a connection class
 * can pass one as a plain callback when it groups catalogue rows.
 */
#include "features/database/engines/data_type_mapping.h"

#include <QStringList>
#include <initializer_list>
#include <utility>

namespace {

using TypeTable = std::initializer_list<std::pair<DataType, QStringList>>;

// Compares whole strings, case included, so a table must be spelled in the case its caller
// converts the name to. The first row that holds the name wins.
DataType lookUpType(const QString &name, TypeTable table, DataType fallback)
{
    for (const auto &[type, names] : table)
        if (names.contains(name))
            return type;
    return fallback;
}

} // namespace

DataType mysqlDataType(const QString &typeName)
{
    // Expects the bare name without a length: "int" gives number, while "int(11)" matches no entry
    // and ends in the blob fallback.
    return lookUpType(typeName.trimmed().toLower(), {
        {DataType::number, {"int", "bigint", "smallint", "tinyint", "decimal", "double", "float", "mediumint", "bit"}},
        {DataType::char_, {"char", "varchar", "binary", "varbinary"}},
        {DataType::time, {"datetime", "time", "timestamp", "date", "year"}},
        {DataType::blob, {"text", "blob", "longblob", "longtext", "mediumblob", "mediumtext", "tinyblob", "tinytext"}},
        {DataType::json, {"json"}},
        {DataType::dataSet, {"set", "enum"}},
    }, DataType::blob);
}

DataType pgDataType(const QString &typeName)
{
    // information_schema reports "ARRAY" and "USER-DEFINED" for array and custom types; lowered,
    // they match the blob row.
    return lookUpType(typeName.trimmed().toLower(), {
        {DataType::number, {"integer", "bigint", "smallint", "serial", "bigserial", "smallserial", "numeric", "decimal",
                            "real", "double precision"}},
        {DataType::char_, {"character varying", "varchar", "character", "char", "text", "uuid"}},
        {DataType::time, {"timestamp without time zone", "timestamp with time zone", "timestamptz", "timestamp", "date",
                          "time without time zone", "time with time zone", "time", "interval"}},
        {DataType::blob, {"bytea", "array", "user-defined"}},
        {DataType::json, {"json", "jsonb"}},
        {DataType::dataSet, {"boolean"}},
    }, DataType::char_);
}

DataType oracleDataType(const QString &typeName)
{
    return lookUpType(typeName.trimmed().toUpper(), {
        {DataType::number, {"NUMBER", "BINARY_FLOAT", "BINARY_DOUBLE", "FLOAT", "INTEGER", "DECIMAL"}},
        {DataType::char_, {"VARCHAR2", "NVARCHAR2", "CHAR", "NCHAR", "CLOB", "NCLOB"}},
        {DataType::time, {"DATE", "TIMESTAMP", "TIMESTAMP WITH TIME ZONE", "TIMESTAMP WITH LOCAL TIME ZONE"}},
        {DataType::blob, {"BLOB", "RAW", "LONG RAW", "BFILE"}},
        {DataType::json, {"JSON"}},
    }, DataType::char_);
}

DataType mssqlDataType(const QString &typeName)
{
    // SQL Server's names are compared untrimmed.
    return lookUpType(typeName.toLower(), {
        {DataType::number, {"int", "bigint", "smallint", "tinyint", "decimal", "numeric", "money", "smallmoney", "float",
                            "real"}},
        {DataType::char_, {"char", "varchar", "nchar", "nvarchar", "text", "ntext", "uniqueidentifier"}},
        {DataType::time, {"date", "time", "datetime", "smalldatetime", "datetime2", "datetimeoffset"}},
        {DataType::blob, {"binary", "varbinary", "image"}},
        {DataType::json, {"xml"}},
        {DataType::dataSet, {"bit"}},
    }, DataType::char_);
}

DataType sqliteDataType(const QString &typeName)
{
    const QString name = typeName.trimmed().toUpper();
    // SQLite accepts free text as a declared type, so fragments are searched in place of whole
    // names. Order decides when several fit: "UNSIGNED BIG INT" stops at INT, "VARCHAR(20)" passes
    // the number rules and stops at CHAR.
    const std::pair<const char *, DataType> rules[] = {
        {"INT", DataType::number}, {"REAL", DataType::number}, {"FLOA", DataType::number}, {"DOUB", DataType::number},
        {"NUMERIC", DataType::number}, {"DECIMAL", DataType::number}, {"CHAR", DataType::char_},
        {"CLOB", DataType::char_}, {"TEXT", DataType::char_}, {"DATE", DataType::time}, {"TIME", DataType::time},
        {"BLOB", DataType::blob}, {"JSON", DataType::json},
    };
    for (const auto &[word, type] : rules)
        if (name.contains(QLatin1String(word)))
            return type;
    return DataType::char_;
}

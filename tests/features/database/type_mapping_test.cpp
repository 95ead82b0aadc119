// SQL type names of each engine onto the coarse column kinds.
#include "features/database/engines/data_type_mapping.h"

#include <gtest/gtest.h>

namespace {

// The same word may mean something else in another engine, so the cases name the mapping function
// too: bit is a number in mysql but dataSet in mssql, and point is char_ in pg but a number in
// sqlite.
TEST(DataTypeMapping, EachEngineTable)
{
    struct Case {
        // A plain function pointer lets one table run the mapping functions of all five engines.
        DataType (*map)(const QString &);
        const char *name;
        DataType expected;
    };
    // " INT " with blanks around it still maps to number in mysql, while " int" in mssql is not
    // recognised and ends as char_. In sqlite POINT gives number; the word contains INT, which is
    // how SQLite's own affinity rule finds integers.
    const Case cases[] = {
        {mysqlDataType, " INT ", DataType::number}, {mysqlDataType, "geometry", DataType::blob},
        {mysqlDataType, "bit", DataType::number}, {mysqlDataType, "varbinary", DataType::char_},
        {mysqlDataType, "mediumtext", DataType::blob}, {mysqlDataType, "enum", DataType::dataSet},
        {pgDataType, "character varying", DataType::char_}, {pgDataType, "ARRAY", DataType::blob},
        {pgDataType, "boolean", DataType::dataSet}, {pgDataType, "jsonb", DataType::json},
        {pgDataType, "point", DataType::char_},
        {oracleDataType, "varchar2", DataType::char_}, {oracleDataType, "TIMESTAMP(6)", DataType::char_},
        {oracleDataType, "blob", DataType::blob},
        {mssqlDataType, " int", DataType::char_}, {mssqlDataType, "INT", DataType::number},
        {mssqlDataType, "xml", DataType::json}, {mssqlDataType, "bit", DataType::dataSet},
        {sqliteDataType, "UNSIGNED BIG INT", DataType::number}, {sqliteDataType, "VARCHAR(20)", DataType::char_},
        {sqliteDataType, "POINT", DataType::number}, {sqliteDataType, "DATETIME", DataType::time},
        {sqliteDataType, "", DataType::char_}, {sqliteDataType, "json", DataType::json},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.map(QString::fromUtf8(c.name)), c.expected) << c.name;
}

} // namespace

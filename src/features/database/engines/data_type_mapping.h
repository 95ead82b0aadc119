#pragma once

#include "features/database/connection/database_types.h"

#include <QString>

// SQL type names of each engine's catalogue onto DataType.
DataType mysqlDataType(const QString &typeName);
DataType pgDataType(const QString &typeName);
DataType oracleDataType(const QString &typeName);
DataType mssqlDataType(const QString &typeName);
DataType sqliteDataType(const QString &typeName);

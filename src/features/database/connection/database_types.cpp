/*
 * Gives the text forms of column kinds and database positions, handling both one-name positions
 * and those with a schema.
 */
#include "features/database/connection/database_types.h"

QString dataTypeName(DataType type)
{
    switch (type) {
    case DataType::number: return QStringLiteral("number");
    case DataType::char_: return QStringLiteral("char");
    case DataType::time: return QStringLiteral("time");
    case DataType::blob: return QStringLiteral("blob");
    case DataType::json: return QStringLiteral("json");
    case DataType::dataSet: return QStringLiteral("dataSet");
    }
    return QStringLiteral("char");
}

QString databaseOf(const DatabaseRef &ref)
{
    // The generic lambda compiles because both alternatives have a database field.
    return std::visit([](const auto &mode) { return mode.database; }, ref);
}

QString databaseRefText(const DatabaseRef &ref)
{
    // Database "shop" with schema "public" gives "shop.public"; a DatabaseMode gives the database
    // name alone.
    if (const auto *schema = std::get_if<SchemaMode>(&ref))
        return schema->database + QLatin1Char('.') + schema->schema;
    return std::get<DatabaseMode>(ref).database;
}

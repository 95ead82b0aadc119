#pragma once

namespace sql {

// The dialects of the SQL text analysis. Their order is their own: engines pick theirs by name.
enum class DialectType {
    mysql,
    oracle,
    pg,
    mssql,
    sqlite,
    redis,
    mongodb,
};

} // namespace sql

/*
 * Connects a profile's engine to the SQL analysis code. The engine is mapped to a dialect, and
 * that dialect decides how a text is split when its statements are counted.
 */
#include "features/database_services/engine_dialect.h"

#include "features/database/sql/splitter.h"

sql::DialectType dialectOf(DatabaseEngine engine)
{
    switch (engine) {
    case DatabaseEngine::mysql:
        return sql::DialectType::mysql;
    case DatabaseEngine::postgresql:
        return sql::DialectType::pg;
    case DatabaseEngine::oracle:
        return sql::DialectType::oracle;
    case DatabaseEngine::sqlServer:
        return sql::DialectType::mssql;
    case DatabaseEngine::sqlite:
        return sql::DialectType::sqlite;
    case DatabaseEngine::redis:
        return sql::DialectType::redis;
    case DatabaseEngine::mongodb:
        return sql::DialectType::mongodb;
    }
    // Only a value outside the enumerators gets here, and it is treated as MySQL.
    return sql::DialectType::mysql;
}

int statementCountOf(DatabaseEngine engine, const QString &text)
{
    int count = 0;
    for (const sql::SQLChunk &chunk : sql::splitSQL(dialectOf(engine), text)) {
        // Chunks of nothing but whitespace are not counted, so a blank text gives 0.
        if (!chunk.content.trimmed().isEmpty())
            ++count;
    }
    return count;
}

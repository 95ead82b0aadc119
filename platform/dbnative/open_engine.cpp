/*
 * Picks the engine that serves a database type number and opens it on the connection string; a
 * number without an engine throws EngineError.
 */
#include "engine_factories.h"

namespace dbnative {

std::unique_ptr<Engine> openEngine(int type, const std::string &dsn, bool oneStatement)
{
    switch (type) {
    case DBNATIVE_DB_PG:
        return openPg(dsn, oneStatement);
    case DBNATIVE_DB_MYSQL:
        return openMysql(dsn, oneStatement);
    case DBNATIVE_DB_SQLITE:
        return openSqlite(dsn, oneStatement);
    case DBNATIVE_DB_REDIS:
        // The Redis, MSSQL and MongoDB openers take no oneStatement, so the flag has no effect
        // there.
        return openRedis(dsn);
    case DBNATIVE_DB_MSSQL:
        return openMssql(dsn);
    case DBNATIVE_DB_MONGODB:
        return openMongo(dsn);
    case DBNATIVE_DB_ORACLE:
        throw EngineError("Oracle is not available in this build.");
    default:
        throw EngineError("Unknown database type.");
    }
}

} // namespace dbnative

/*
 * Builds the connection profile and the table reference that let one test body run against several
 * engines. The profile goes to the runtime service's connect call, and the reference goes wherever
 * a table has to be named.
 */
#pragma once

#include "database_test.h"
#include "features/database_services/runtime/database_runtime_service.h"
#include "query_rows.h"

#include <QTemporaryDir>

// A session of the workspace's own kind on one of the test servers (SQLite in a temporary
// folder), and the screen's reference rule for that engine.
struct EngineUnderTest {
    const char *name;
    DatabaseEngine engine;
};

inline DatabaseProfile serverProfile(DatabaseEngine engine, const QTemporaryDir &dir)
{
    DatabaseProfile profile;
    profile.id = QStringLiteral("7");
    profile.name = QStringLiteral("main");
    profile.engine = engine;
    switch (engine) {
    case DatabaseEngine::sqlite:
        // The file sits in the caller's temporary folder, so dir has to outlive any session opened
        // from this profile.
        profile.databaseFile = dir.filePath(QStringLiteral("main.db"));
        break;
    case DatabaseEngine::redis:
        profile.host = QStringLiteral("127.0.0.1");
        profile.port = DatabaseServers::shared().redisPort();
        profile.password = DatabaseServers::shared().password();
        break;
    default:
        profile.host = QStringLiteral("127.0.0.1");
        // Anything that reaches this branch and is not mysql gets the PostgreSQL port, so a
        // further engine needs a case of its own.
        profile.port = engine == DatabaseEngine::mysql ? DatabaseServers::shared().mariadbPort()
                                                       : DatabaseServers::shared().pgPort();
        profile.username = DatabaseServers::kUser;
        profile.password = DatabaseServers::shared().password();
        profile.parameters = {{QStringLiteral("database"), DatabaseServers::kDatabase}};
    }
    return profile;
}

// For the name t this gives t plus the database on mysql, t plus the database and public on
// postgresql, and t alone otherwise.
inline DatabaseTableRef engineTableRef(DatabaseEngine engine, const QString &name)
{
    switch (engine) {
    case DatabaseEngine::mysql:
        return {name, DatabaseServers::kDatabase};
    case DatabaseEngine::postgresql:
        return {name, DatabaseServers::kDatabase, QStringLiteral("public")};
    default:
        return {name};
    }
}


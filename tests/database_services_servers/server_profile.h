/*
 * Builds a profile for a test server on the local machine from an engine and a port; callers
 * adjust the returned copy.
 */
#pragma once

// A profile of the test servers' user on one engine.
#include "database_test.h"
#include "features/database_services/profiles/database_profile.h"

inline DatabaseProfile serverProfile(DatabaseEngine engine, int port)
{
    DatabaseProfile profile;
    profile.engine = engine;
    profile.name = QStringLiteral("test");
    profile.host = QStringLiteral("127.0.0.1");
    profile.port = port;
    profile.username = DatabaseServers::kUser;
    profile.password = DatabaseServers::shared().password();
    // Redis selects databases by number, so it gets no database name here.
    if (engine != DatabaseEngine::redis)
        profile.parameters = {{QStringLiteral("database"), DatabaseServers::kDatabase}};
    return profile;
}

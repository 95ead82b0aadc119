#pragma once

#include "features/database_services/runtime/database_session.h"

class KnownHostsService;

// Opens a session over a saved profile: its connection values, tunnel and init queries.
class DatabaseRuntimeService {
public:
    // knownHosts decides which bastion keys a tunnel trusts.
    explicit DatabaseRuntimeService(KnownHostsService *knownHosts = nullptr) : _knownHosts(knownHosts) {}

    static DatabaseType connectionType(DatabaseEngine engine);
    static ConnectValue connectValue(const DatabaseProfile &profile);
    QCoro::Task<std::unique_ptr<DatabaseSession>> connect(DatabaseProfile profile) const;

private:
    KnownHostsService *_knownHosts;
};

#pragma once

#include "features/database_services/runtime/database_session.h"
#include "features/database_services/workspace/database_workspace_protocol.h"
#include "features/database_workspace/query/database_permission_gate.h"

#include <memory>

// What the parts of one workspace screen share: the open profile and its permission gate,
// the session, and whether it connects, runs something or holds a transaction open.
struct DatabaseScreenState {
    explicit DatabaseScreenState(DatabaseWorkspaceOpenRequest open) : request(std::move(open)), gate(request.profile) {}

    const DatabaseProfile &profile() const { return request.profile; }
    DatabaseEngine engine() const { return request.profile.engine; }
    bool redis() const { return engine() == DatabaseEngine::redis; }

    DatabaseWorkspaceOpenRequest request;
    DatabasePermissionGate gate;
    // Shared with a table inspector while it loads: a reconnect must not pull it away.
    std::shared_ptr<DatabaseSession> session;
    bool connecting = false;
    // One thing at a time: a run, a table page, a plan, a transaction step or a tool's work.
    bool running = false;
    bool inTransaction = false;
    int rowLimit = DatabaseSession::kDefaultLimit;
};

#include "features/database_services/database_services_feature.h"

#include "core/async.h"
#include "features/database_services/workspace/database_window_service.h"
#include "inventory/server_event_router.h"

Feature databaseServicesFeature(DatabaseWindowService &windows, ServerEventRouter &events)
{
    Feature feature;
    DatabaseWindowService *service = &windows;
    feature.sessionHooks.endChildProcesses.append([service] { return service->terminateAllWorkspaces(); });
    QObject::connect(&events, &ServerEventRouter::databaseWorkspacesMustEnd, service, [service] {
        detach(service->terminateAllWorkspaces(), QStringLiteral("database"),
               QStringLiteral("databaseWorkspace.accessRevoked"));
    });
    return feature;
}

/*
 * Wires the database lists and the workspace process service into one feature that owns both. The
 * hooks, the signal connection and the refresh hold raw pointers, so they rely on the feature's
 * object store keeping the two alive. A change event only records its message; the later refresh
 * consumes it.
 */
#include "features/database_services/database_services_feature.h"

#include "core/async.h"
#include "features/database_services/workspace/database_window_service.h"

#include <memory>

Feature databaseServicesFeature(DatabaseLists::Dependencies lists)
{
    Feature feature;
    DatabaseLists *databases = &feature.objects.keep(std::make_unique<DatabaseLists>(lists));
    DatabaseWindowService *service =
        &feature.objects.keep(std::make_unique<DatabaseWindowService>(DatabaseWindowService::appCommand()));
    feature.sessionHooks.endChildProcesses.append([service] { return service->terminateAllWorkspaces(); });
    QObject::connect(databases, &DatabaseLists::sharedAccessChanged, service, [service] {
        detach(service->terminateAllWorkspaces(), QStringLiteral("database"),
               QStringLiteral("databaseWorkspace.accessRevoked"));
    });
    // The reload reads the last "databases" change: a revoked share names its access.
    const auto lastChange = std::make_shared<QJsonObject>();
    feature.events = {{QStringLiteral("data-changed"), [lastChange](const QJsonObject &message) {
                           if (message.value(QStringLiteral("resource")) == QLatin1String("databases"))
                               *lastChange = message;
                       }}};
    // The exchange hands over the stored change and leaves an empty object, so a later refresh
    // without a new event does not replay an old revocation.
    feature.refreshes = {{QStringLiteral("databases"), [databases, lastChange] {
                              return databases->reloadAfterChange(std::exchange(*lastChange, {}));
                          }}};
    return feature;
}

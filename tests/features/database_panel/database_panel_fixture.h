#pragma once

#include "fake_cloud.h"
#include "features/database_services/profiles/database_lists.h"
#include "features/database_workspace/database_workspace_dependencies.h"

// The hosts tests' fake cloud with the database families, its profile list opened for an
// account, and a shown window to open the panel and dialogs over.
struct DatabaseWidgetTest : HostsWidgetTest {
    DatabaseWidgetTest()
    {
        f.cloud.records.insert(QStringLiteral("/databases"), {});
        f.cloud.records.insert(QStringLiteral("/databases/groups"), {});
        f.container->databaseListsProvider().databaseProfiles().reset(QStringLiteral("account"));
    }

    DatabaseWorkspaceDependencies dependencies()
    {
        AppContainer &c = *f.container;
        return {c.accountListsProvider(),    c.databaseListsProvider(), c.apiServiceProvider(),  c.databaseWindowServiceProvider(),
                c.networkDeviceIdServiceProvider(), c.appLocaleProvider(), c.settingsProvider(),
                c.authProvider(),            c.knownHostsServiceProvider(), c.viewLayoutProvider(),
                c.aiAgentProvider()};
    }
};

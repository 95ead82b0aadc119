#pragma once

#include "features/assistant/ai_agent_notifier.h"
#include "features/database_services/workspace/database_window_service.h"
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
        f.container->features().object<DatabaseLists>().databaseProfiles().reset(QStringLiteral("account"));
    }

    DatabaseWorkspaceDependencies dependencies()
    {
        AppContainer &c = *f.container;
        return {c.accountListsProvider(),    c.features().object<DatabaseLists>(), c.apiServiceProvider(),  c.features().object<DatabaseWindowService>(),
                c.networkDeviceIdServiceProvider(), c.appLocaleProvider(), c.settingsProvider(),
                c.authProvider(),            c.knownHostsServiceProvider(), c.viewLayoutProvider(),
                c.features().object<AiAgentNotifier>()};
    }
};

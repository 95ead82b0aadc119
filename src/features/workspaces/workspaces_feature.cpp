/*
 * Ties the tabs and the workspaces to the rest of the app. It connects server events and host
 * deletions to the tabs notifier, then fills a Feature with the view, the session hooks and two
 * refreshes. The connections have the tabs notifier as context and end with it, but the hooks and
 * refreshes hold both notifiers by pointer or reference, so these must outlive every use of the
 * returned Feature.
 */
#include "features/workspaces/workspaces_feature.h"

#include "core/async.h"
#include "features/sftp/sftp_transfer_queue.h"
#include "features/terminal/tabs_notifier.h"
#include "features/workspaces/workspaces_notifier.h"
#include "inventory/account_lists.h"
#include "inventory/server_event_router.h"
#include "l10n/localization_scope.h"
#include "settings/navigation.h"

Feature workspacesFeature(TabsNotifier &tabs, WorkspacesNotifier &workspaces, AccountLists &lists,
                          ServerEventRouter &events)
{
    TabsNotifier *tabsPtr = &tabs;
    QObject::connect(&events, &ServerEventRouter::hostAccessRevoked, tabsPtr,
                     [tabsPtr](qint64 hostId) { tabsPtr->closeTabsForHost(hostId); });
    QObject::connect(&lists.hosts(), &HostsNotifier::hostDeleted, tabsPtr,
                     [tabsPtr](qint64 hostId) { tabsPtr->closeTabsForHost(hostId); });
    QObject::connect(&events, &ServerEventRouter::remoteSessionDestroyed, tabsPtr,
                     [tabsPtr](const QString &sessionId) { tabsPtr->removeTabRemote(sessionId); });
    QObject::connect(&events, &ServerEventRouter::remoteSessionCreated, tabsPtr,
                     [tabsPtr](const QString &sessionId, qint64 hostId, const QString &label,
                               std::optional<qint64> workspaceId) {
                         // Adding the tab is a task that the slot cannot wait for, so it runs
                         // detached.
                         detach(tabsPtr->addRemoteTab(sessionId, hostId, label, workspaceId), QStringLiteral("websocket"),
                                QStringLiteral("home.wsSessionCreated"));
                     });

    Feature feature;
    feature.views = {{.id = views::kWorkspaces, .icon = LineIcon::Workspace, .label = [] { return l10n().workspace(); }}};
    // Clearing the workspaces also makes their requests under way drop their replies.
    feature.sessionHooks.closeTabs.append([tabsPtr, &workspaces] {
        tabsPtr->clear();
        workspaces.clear();
    });
    // Adds one line per kind of work, not per item: two terminals and an SFTP tab count as 2
    // terminals in a single line. An empty list means nothing is running.
    feature.sessionHooks.liveWork.append([tabsPtr] {
        QStringList live;
        int terminals = 0;
        for (const TerminalTab &tab : tabsPtr->state().tabs)
            terminals += tab.isTerminal();
        if (terminals)
            live << l10n().closeAppTerminalSessions(terminals);
        if (const int transfers = SftpTransferQueue::unfinishedInApp())
            live << l10n().closeAppTransfers(transfers);
        return live;
    });
    feature.refreshes = {
        {QStringLiteral("workspaces"), [&workspaces] { return workspaces.refresh(); }, true},
        {QStringLiteral("sessions"), [tabsPtr] { return tabsPtr->rehydrateFromBackend(); }, true},
    };
    return feature;
}

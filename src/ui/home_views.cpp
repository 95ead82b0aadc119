/*
 * Maps view ids to icon, sidebar label, panel title and add label. The lookups are independent, so
 * a new view needs an entry in all() and in each lookup that should know it. Ids that match
 * nothing get a different fallback in each function.
 */
#include "ui/home_views.h"

#include "l10n/localization_scope.h"

namespace home_views {

const QList<QString> &all()
{
    // Built on the first call and shared by later ones; the order here is the order callers get.
    static const QList<QString> views{kDashboard, kWorkspaces, kHosts,  kRemoteDesktop, kDatabase, kMonitoring,
                                      kSnippets,  kPortForwarding, kKeys, kMachines,     kProjects, kKnownHosts};
    return views;
}

LineIcon icon(const QString &view)
{
    static const QHash<QString, LineIcon> icons{
        {kDashboard, LineIcon::Dashboard}, {kWorkspaces, LineIcon::Workspace}, {kHosts, LineIcon::Server},
        {kRemoteDesktop, LineIcon::Monitor}, {kDatabase, LineIcon::Database}, {kMonitoring, LineIcon::Activity},
        {kSnippets, LineIcon::Code},       {kPortForwarding, LineIcon::Forward}, {kKeys, LineIcon::Key},
        {kMachines, LineIcon::Network},    {kProjects, LineIcon::Folder},      {kKnownHosts, LineIcon::ShieldCheck},
    };
    // An id without an entry gets the dashboard icon rather than an empty one.
    return icons.value(view, LineIcon::Dashboard);
}

QString menuLabel(const QString &view)
{
    // Read afresh on each call, so nothing here holds on to a translated text.
    const AppLocalizations &t = l10n();
    if (view == kDashboard)
        return t.dashboard();
    if (view == kWorkspaces)
        return t.workspace();
    if (view == kHosts)
        return t.hosts();
    if (view == kRemoteDesktop)
        return t.remoteDesktop();
    if (view == kDatabase)
        return t.database();
    if (view == kMonitoring)
        return t.monitoring();
    if (view == kSnippets)
        return t.snippets();
    if (view == kPortForwarding)
        return t.portForwarding();
    if (view == kKeys)
        return t.sshKeys();
    if (view == kMachines)
        return t.myNetwork();
    if (view == kProjects)
        return t.projects();
    if (view == kKnownHosts)
        return t.knownHosts();
    return view;
}

QString panelTitle(const QString &view)
{
    if (view == kRemoteDesktop)
        return QStringLiteral("Remote Desktop");
    if (view == kMonitoring)
        return QStringLiteral("Monitoring");
    // The membership test comes first because menuLabel hands an unknown id back, which would then
    // appear as the title.
    return all().contains(view) ? menuLabel(view) : QString();
}

std::optional<QString> panelAddLabel(const QString &view)
{
    const AppLocalizations &t = l10n();
    if (view == kHosts)
        return t.addHost();
    if (view == kDatabase)
        return t.addDatabase();
    if (view == kMachines)
        return t.addDevice();
    if (view == kKeys)
        return t.addSshKey();
    if (view == kSnippets)
        return t.addSnippet();
    if (view == kPortForwarding)
        return t.addRule();
    if (view == kProjects)
        return t.createProject();
    // Dashboard, workspaces, remote desktop, monitoring and known hosts end here, as does an
    // unknown id.
    return std::nullopt;
}

} // namespace home_views

#include "features/remote_desktop/remote_desktop_feature.h"

#include "inventory_ui/group_dialog.h"
#include "features/remote_desktop/remote_desktop_companion_service.h"
#include "features/remote_desktop/remote_desktop_dialog.h"
#include "features/remote_desktop/remote_desktop_lists.h"
#include "features/remote_desktop/remote_desktop_panel.h"
#include "core/async.h"
#include "session/auth_notifier.h"
#include "inventory/account_lists.h"
#include "l10n/localization_scope.h"

Feature remoteDesktopFeature(RemoteDesktopDependencies d)
{
    const auto rights = [d] { return canManageAccountResources(d.auth.state().user, d.lists.companyAccess().state()); };
    Feature feature;
    feature.views = {{.id = views::kRemoteDesktop,
                      .icon = LineIcon::Monitor,
                      .label = [] { return l10n().remoteDesktop(); },
                      .title = [] { return l10n().remoteDesktop(); },
                      .makePanel = [d](FeatureContext) -> QWidget * { return new RemoteDesktopPanel(d); },
                      .headerActions = {.addMenu = {{LineIcon::Folder, [] { return l10n().addGroup(); },
                                                     [] { return l10n().createRemoteDesktopGroupDescription(); },
                                                     QStringLiteral("remoteDesktopGroup"), rights},
                                                    {LineIcon::Monitor, [] { return l10n().addRdp(); },
                                                     [] { return l10n().addRdpConnectionDescription(); },
                                                     QStringLiteral("rdp"), rights},
                                                    {LineIcon::Monitor, [] { return l10n().addVnc(); },
                                                     [] { return l10n().addVncConnectionDescription(); },
                                                     QStringLiteral("vnc"), rights}},
                                        .layoutToggle = true}}};
    feature.addActions = {
        {QStringLiteral("remoteDesktopGroup"),
         [d](FeatureContext context) {
             context.tasks.start(
                 [](QWidget *parent, RemoteDesktopDependencies rd) -> QCoro::Task<> {
                     co_await GroupDialog::ask(parent, rd.own.remoteDesktopGroups(), rd.settings,
                                               std::optional<RemoteDesktopGroup>(), QStringLiteral("remote-desktop"));
                 }(context.frame, d),
                 QStringLiteral("remote-desktop"), QStringLiteral("remoteDesktop.groupDialog"));
         }},
    };
    for (const QString &protocol : {QStringLiteral("rdp"), QStringLiteral("vnc")})
        feature.addActions.append({protocol, [d, protocol, rights](FeatureContext context) {
                                       if (!rights())
                                           return;
                                       auto *dialog = new RemoteDesktopDialog(d, protocol, std::nullopt, context.frame);
                                       dialog->setAttribute(Qt::WA_DeleteOnClose);
                                       dialog->open();
                                   }});
    RemoteDesktopLists *own = &d.own;
    feature.refreshes = {{QStringLiteral("remoteDesktop"), [own] {
                              return bothOf(own->remoteDesktopHosts().fetch(), own->remoteDesktopGroups().fetch());
                          }}};
    feature.sessionHooks.endChildProcesses = {[&companion = d.companion] { return companion.terminateAllClients(); }};
    return feature;
}

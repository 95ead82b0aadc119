/*
 * Assembles the remote desktop feature: its services, its panel view, the add actions, the refresh
 * and the hook that ends child processes. The services are handed to feature.objects, and the
 * callbacks reach them through a shared dependency bundle or directly, so those objects must live
 * as long as the callbacks can run. Menu entries and add actions are tied together by matching
 * string ids. Creation order matters, because later services take earlier ones as arguments.
 */
#include "features/remote_desktop/remote_desktop_feature.h"

#include "inventory_ui/group_dialog.h"
#include "features/remote_desktop/remote_desktop_companion_service.h"
#include "features/remote_desktop/remote_desktop_dialog.h"
#include "features/remote_desktop/remote_desktop_lists.h"
#include "features/remote_desktop/remote_desktop_panel.h"
#include "features/remote_desktop/remote_desktop_test_service.h"
#include "features/remote_desktop/rdp_certificate_pins.h"
#include "core/async.h"
#include "session/auth_notifier.h"
#include "inventory/account_lists.h"
#include "l10n/localization_scope.h"

Feature remoteDesktopFeature(RemoteDesktopFoundations f)
{
    Feature feature;
    RemoteDesktopLists &own = feature.objects.keep(std::make_unique<RemoteDesktopLists>(f.api, f.lists));
    RdpCertificatePins &pins = feature.objects.keep(std::make_unique<RdpCertificatePins>(f.preferences));
    // Copied out first, because f.viewers is moved into the companion service below and the test
    // service still needs the places.
    const ViewerSearchPlaces places = f.viewers.places;
    RemoteDesktopCompanionService &companion = feature.objects.keep(std::make_unique<RemoteDesktopCompanionService>(
        VaultAccess{f.vault, f.crypto}, pins, f.reporter, std::move(f.viewers)));
    RemoteDesktopTestService &tests =
        feature.objects.keep(std::make_unique<RemoteDesktopTestService>(f.knownHosts, pins, places));
    // The panel, the rights check and the add actions each capture a copy of this bundle, so none
    // of them depends on this local variable.
    const RemoteDesktopDependencies d{f.lists,    own,          f.machines,   f.monitoring, f.auth,
                                      f.vault,    f.crypto,     f.settings,   f.viewLayout, f.knownHosts,
                                      companion,  f.urlLauncher, tests};
    // Reads the user and the company access at every call, so a change in either counts without
    // rebuilding the feature.
    const auto rights = [d] { return canManageAccountResources(d.auth.state().user, d.lists.companyAccess().state()); };
    // The ids "remoteDesktopGroup", "rdp" and "vnc" in the add menu must equal the keys of
    // feature.addActions below, or an entry has no action to run.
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
             // The coroutine lambda captures nothing and takes what it needs as parameters: those
             // are copied into the coroutine frame, while captures would die with the temporary
             // lambda at the first suspension.
             context.tasks.start(
                 [](QWidget *parent, RemoteDesktopDependencies rd) -> QCoro::Task<> {
                     co_await GroupDialog::ask(parent, rd.own.remoteDesktopGroups(), rd.settings,
                                               std::optional<RemoteDesktopGroup>(), QStringLiteral("remote-desktop"));
                 }(context.frame, d),
                 QStringLiteral("remote-desktop"), QStringLiteral("remoteDesktop.groupDialog"));
         }},
    };
    // Both protocols share one action body; the protocol is captured by value because the loop
    // variable is gone when the action runs.
    for (const QString &protocol : {QStringLiteral("rdp"), QStringLiteral("vnc")})
        feature.addActions.append({protocol, [d, protocol, rights](FeatureContext context) {
                                       // Asked again when the action runs, so nothing opens if the
                                       // rights were lost after the menu was shown.
                                       if (!rights())
                                           return;
                                       // No host is passed, which makes this an add rather than an
                                       // edit.
                                       auto *dialog = new RemoteDesktopDialog(d, protocol, std::nullopt, context.frame);
                                       // open() returns at once, so nobody here can delete the
                                       // dialog; without this, closed dialogs would pile up under
                                       // the frame until it is destroyed.
                                       dialog->setAttribute(Qt::WA_DeleteOnClose);
                                       dialog->open();
                                   }});
    RemoteDesktopLists *lists = &own;
    // Hosts and groups are fetched together because the panel's sections join them: a host whose
    // group isn't listed is shown as ungrouped.
    feature.refreshes = {{QStringLiteral("remoteDesktop"), [lists] {
                              return bothOf(lists->remoteDesktopHosts().fetch(), lists->remoteDesktopGroups().fetch());
                          }}};
    // The reference leads to the service held by feature.objects, not to a local object, so it
    // stays valid after this function returns.
    feature.sessionHooks.endChildProcesses = {[&companion] { return companion.terminateAllClients(); }};
    return feature;
}

#include "features/forwarding/forwarding_feature.h"

#include "cloud/web_socket_service.h"
#include "core/async.h"
#include "features/forwarding/add_device_dialog.h"
#include "features/forwarding/machines_panel.h"
#include "features/forwarding/port_forwarding_panel.h"
#include "features/forwarding/port_forwarding_service.h"
#include "inventory/account_lists.h"
#include "inventory/server_event_router.h"
#include "l10n/localization_scope.h"
#include "session/auth_notifier.h"

namespace {

void followEvents(LocalPortForwardingService *forwarding, AccountLists &lists, WebSocketService &socket,
                  ServerEventRouter &events)
{
    const QString area = LocalPortForwardingService::kReportArea;
    PortForwardingNotifier *rules = &lists.portForwarding();
    QObject::connect(rules, &Notifier::changed, forwarding, [forwarding, rules, area] {
        detach(forwarding->followRules(rules->state()), area, QStringLiteral("portForwarding.followRules"));
    });
    HostsNotifier *hosts = &lists.hosts();
    QObject::connect(hosts, &Notifier::changed, forwarding, [forwarding, hosts, area] {
        detach(forwarding->followHosts(hosts->state()), area, QStringLiteral("portForwarding.followHosts"));
    });
    const auto stopForHost = [forwarding, area](qint64 hostId) {
        detach(forwarding->stopForHost(hostId), area, QStringLiteral("portForwarding.stopForHost"));
    };
    QObject::connect(&socket, &WebSocketService::portForwardingRulesRemoved, forwarding, stopForHost);
    QObject::connect(&events, &ServerEventRouter::hostAccessRevoked, forwarding, stopForHost);
}

} // namespace

Feature forwardingFeature(ForwardingDependencies dependencies, AuthNotifier &auth, WebSocketService &socket,
                          ServerEventRouter &events)
{
    // Panels and dialogs keep a reference to these: one copy for the app's life.
    const auto d = std::make_shared<const ForwardingDependencies>(std::move(dependencies));
    LocalPortForwardingService *forwarding = &d->runner;
    followEvents(forwarding, d->lists, socket, events);
    AccountLists *lists = &d->lists;
    Feature feature;
    feature.views = {
        {.id = views::kPortForwarding,
         .icon = LineIcon::Forward,
         .label = [] { return l10n().portForwarding(); },
         .addLabel = [] { return std::optional<QString>(l10n().addRule()); },
         .addType = QStringLiteral("portForward"),
         .makePanel = [d](FeatureContext) -> QWidget * { return new PortForwardingPanel(*d); },
         .headerActions = {.addButton = true, .layoutToggle = true}},
        {.id = views::kMachines,
         .icon = LineIcon::Network,
         .label = [] { return l10n().myNetwork(); },
         .addLabel = [] { return std::optional<QString>(l10n().addDevice()); },
         .addType = QStringLiteral("addDevice"),
         .listed = [&auth, lists] { return canManageAccountResources(auth.state().user, lists->companyAccess().state()); },
         .makePanel = [d](FeatureContext) -> QWidget * { return new MachinesPanel(*d); },
         .headerActions = {.addButton = true,
                           .layoutToggle = true,
                           .refresh =
                               [lists](FeatureContext context) {
                                   context.tasks.start(lists->machines().fetch(), QStringLiteral("machines"),
                                                       QStringLiteral("machines.fetch"));
                               }},
         .listedBy = {&auth, &lists->companyAccess()},
         .leaveWhenUnlisted = true},
    };
    feature.addActions = {
        // The header's add button shows only over the forwarding panel.
        {QStringLiteral("portForward"),
         [](FeatureContext context) {
             if (auto *panel = qobject_cast<PortForwardingPanel *>(context.currentPanel))
                 panel->addRule();
         }},
        {QStringLiteral("addDevice"),
         [d](FeatureContext context) {
             auto *dialog = new AddDeviceDialog(*d, context.frame);
             dialog->setAttribute(Qt::WA_DeleteOnClose);
             dialog->open();
         }},
    };
    feature.sessionHooks.endChildProcesses.append([forwarding] { return forwarding->stopAll(); });
    return feature;
}

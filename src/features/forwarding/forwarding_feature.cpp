/*
 * Assembles the forwarding and devices feature: it creates the lists and the local forwarding
 * service, wires them to server events, and returns a record of callbacks for views, add buttons,
 * refreshes and session hooks. The created objects are handed to the feature, and the callbacks
 * hold plain pointers to them, so they are valid only while the feature's objects live. Rule and
 * host changes flow from the notifiers into the service, while socket messages either stop
 * forwards, patch the device list or ask for a delayed reload by name.
 */
#include "features/forwarding/forwarding_feature.h"

#include "cloud/web_socket_service.h"
#include "core/async.h"
#include "features/forwarding/add_device_dialog.h"
#include "features/forwarding/machines_panel.h"
#include "features/forwarding/port_forwarding_panel.h"
#include "features/forwarding/port_forwarding_service.h"
#include "core/json_read.h"
#include "features/forwarding/forwarding_lists.h"
#include "inventory/account_lists.h"
#include "inventory/server_event_router.h"
#include "l10n/localization_scope.h"
#include "session/auth_notifier.h"

namespace {

// The service is the context object of each connection, so they all end when it is destroyed. The
// lambdas capture pointers to the notifiers, not the dependencies struct.
void followEvents(LocalPortForwardingService *forwarding, const ForwardingDependencies &d, WebSocketService &socket,
                  ServerEventRouter &events)
{
    const QString area = LocalPortForwardingService::kReportArea;
    AccountLists &lists = d.lists;
    PortForwardingNotifier *rules = &d.own.portForwarding();
    // The whole current state is passed on each change, not a difference. The slot cannot wait for
    // the coroutine, so it is detached and its failures are reported under the given area.
    QObject::connect(rules, &Notifier::changed, forwarding, [forwarding, rules, area] {
        detach(forwarding->followRules(rules->state()), area, QStringLiteral("portForwarding.followRules"));
    });
    HostsNotifier *hosts = &lists.hosts();
    QObject::connect(hosts, &Notifier::changed, forwarding, [forwarding, hosts, area] {
        detach(forwarding->followHosts(hosts->state()), area, QStringLiteral("portForwarding.followHosts"));
    });
    // Takes the host id alone: Qt drops the further arguments of a signal, so the same lambda also
    // serves the one that carries a label and a count.
    const auto stopForHost = [forwarding, area](qint64 hostId) {
        detach(forwarding->stopForHost(hostId), area, QStringLiteral("portForwarding.stopForHost"));
    };
    QObject::connect(&socket, &WebSocketService::portForwardingRulesRemoved, forwarding, stopForHost);
    // While the home screen shows, the rules reload and a toast says how many the cloud removed.
    QObject::connect(&socket, &WebSocketService::portForwardingRulesRemoved, forwarding,
                     [&events](qint64, const QString &label, qint64 count) {
                         // The name must match a key in feature.refreshes below. A count of 1 with
                         // an empty label gives: 1 port forwarding rule was removed for "this
                         // host". The last two values go in with one arg() call, so a percent sign
                         // and digit in a label are not replaced.
                         events.debounceRefresh(QStringLiteral("portForwarding"));
                         // A fixed English text, not from the catalogue.
                         events.requestToast(QStringLiteral("info"),
                                             QStringLiteral("%1 port forwarding %2 removed for \"%3\".")
                                                 .arg(count)
                                                 .arg(count == 1 ? QStringLiteral("rule was") : QStringLiteral("rules were"),
                                                      label.isEmpty() ? QStringLiteral("this host") : label));
                     });
    QObject::connect(&events, &ServerEventRouter::hostAccessRevoked, forwarding, stopForHost);
}

// A device of the private network came, went or changed its address ("vpn-status").
void applyVpnStatus(MachinesNotifier &machines, const QJsonObject &message, ServerEventRouter &events)
{
    const QString status = json::textOr(message, QStringLiteral("status"));
    const QString ip = json::textOr(message, QStringLiteral("ip"));
    const QString hostname = json::textOr(message, QStringLiteral("hostname"));
    const QString reason = json::textOr(message, QStringLiteral("reason"));
    // Removal is tested first and by either field, so a removed profile takes the device out
    // whatever status comes with it.
    if (status == QLatin1String("removed") || reason == QLatin1String("profile_removed")) {
        machines.removeVpnMachine(hostname, ip, json::textOr(message, QStringLiteral("machineId")));
        return;
    }
    // A profile switch is not patched from the message; the list is read again.
    if (reason == QLatin1String("profile_switch")) {
        events.debounceRefresh(QStringLiteral("machines"));
        return;
    }
    // Other messages change the known device at once. A connected one also asks for a reload, as
    // the message carries only a few of a device's fields.
    machines.updateVpnStatus(hostname, status, ip);
    if (status == QLatin1String("connected"))
        events.debounceRefresh(QStringLiteral("machines"));
}

} // namespace

Feature forwardingFeature(ForwardingFoundations f)
{
    Feature feature;
    // Kept on the heap by the feature, so the raw pointers captured below stay valid when the
    // feature is returned.
    ForwardingLists *own = &feature.objects.keep(std::make_unique<ForwardingLists>(f.runner.api, f.vault, f.lists));
    LocalPortForwardingService *forwarding =
        &feature.objects.keep(std::make_unique<LocalPortForwardingService>(f.runner));
    // Panels and dialogs keep a reference to these: one copy for the app's life.
    const auto d = std::make_shared<const ForwardingDependencies>(ForwardingDependencies{
        f.lists, *own, *forwarding, f.vault, f.settings, f.viewLayout, f.runtimeConfig, f.urlLauncher, f.reporter});
    AuthNotifier &auth = f.auth;
    ServerEventRouter &events = f.events;
    followEvents(forwarding, *d, f.socket, events);
    // A pointer that callbacks can capture by value; the local references to auth and events refer
    // to objects owned outside this function.
    AccountLists *lists = &d->lists;
    // Labels are functions, so they are read in the language in use at the call. Each addType must
    // equal a key of addActions below. listedBy names the two notifiers whose state the listed
    // callback reads, so the view's visibility can be worked out again when either changes.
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
                               [own](FeatureContext context) {
                                   // Runs in the task scope of the context that asked for it,
                                   // unlike the refreshes below, which return the task to their
                                   // caller.
                                   context.tasks.start(own->machines().fetch(), MachinesNotifier::kReportArea,
                                                       QStringLiteral("machines.fetch"));
                               }},
         .listedBy = {&auth, &lists->companyAccess()},
         .leaveWhenUnlisted = true},
    };
    feature.addActions = {
        // The header's add button shows only over the forwarding panel.
        {QStringLiteral("portForward"),
         [](FeatureContext context) {
             // With another panel current the cast gives null and nothing happens.
             if (auto *panel = qobject_cast<PortForwardingPanel *>(context.currentPanel))
                 panel->addRule();
         }},
        {QStringLiteral("addDevice"),
         [d](FeatureContext context) {
             // open() returns at once, so the dialog deletes itself on closing. It keeps a
             // reference to *d, which the captured shared pointer keeps alive.
             auto *dialog = new AddDeviceDialog(*d, context.frame);
             dialog->setAttribute(Qt::WA_DeleteOnClose);
             dialog->open();
         }},
    };
    // The task is returned, so the caller can wait until the forwards have stopped.
    feature.sessionHooks.endChildProcesses.append([forwarding] { return forwarding->stopAll(); });
    feature.sessionHooks.refreshMachines = [own] { return own->machines().fetch(); };
    // Keys are the names given to debounceRefresh() above; a name without an entry here would find
    // no reload in this feature.
    feature.refreshes = {
        {QStringLiteral("machines"), [own] { return own->machines().fetch(); }},
        {QStringLiteral("portForwarding"), [own] { return own->portForwarding().fetch(); }},
    };
    // The card's value is the length of the answer's array; an answer that is no array counts as
    // 0.
    feature.summaryCards = {{.name = QStringLiteral("myNetwork"),
                             .icon = LineIcon::Network,
                             .title = [] { return l10n().myNetwork(); },
                             .path = QStringLiteral("/machines"),
                             .value = [](const QJsonValue &answer) { return QString::number(answer.toArray().size()); },
                             .subtitle = [] { return l10n().networkDevices(); },
                             .restricted = true,
                             .view = views::kMachines}};
    feature.events = {{QStringLiteral("vpn-status"), [own, &events](const QJsonObject &message) {
                           applyVpnStatus(own->machines(), message, events);
                       }}};
    // Adds one line with the number of running forwards, such as 2 for two entries in the state,
    // and an empty list when there are none.
    feature.sessionHooks.liveWork.append([forwarding] {
        const int running = int(forwarding->state().size());
        return running ? QStringList{l10n().closeAppForwards(running)} : QStringList{};
    });
    return feature;
}

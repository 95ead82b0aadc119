/*
 * Wires monitoring into the app by filling one Feature with its view, reload and message handlers.
 * The Monitoring object is created first and handed to the feature to keep, and the view, the
 * refresh paths and the message handlers all work on its one notifier. The view is listed only
 * while the state says monitoring is enabled, and the notifier is named as the source for that
 * listing.
 */
#include "features/monitoring/monitoring_feature.h"

#include "cloud/api_service.h"
#include "core/json_read.h"
#include "core/task_scope.h"
#include "features/monitoring/monitor_values.h"
#include "features/monitoring/monitoring_panel.h"
#include "inventory/account_lists.h"
#include "l10n/localization_scope.h"
#include "session/auth_notifier.h"
#include "settings/navigation.h"

// The installer is declared before the notifier and so is built first and destroyed last, which
// the notifier's reference to it needs.
Monitoring::Monitoring(MonitorInstallDependencies install, AccountLists &accountLists, QObject *parent)
    : QObject(parent), _installer(install), _monitors(install.api, _installer, this)
{
    connect(&accountLists, &AccountLists::cleared, &_monitors, &MonitoringNotifier::clear);
}

Feature monitoringFeature(MonitoringFoundations f)
{
    Feature feature;
    // The lambdas below hold this plain pointer, so they may run only while the feature's objects
    // live.
    MonitoringNotifier *monitors =
        &feature.objects.keep(std::make_unique<Monitoring>(f.install, f.accountLists)).monitors();
    const MonitoringDependencies d{*monitors, f.auth, f.settings};
    feature.views = {{.id = views::kMonitoring,
                      .icon = LineIcon::Activity,
                      .label = [] { return l10n().monitoring(); },
                      .listed = [monitors] { return monitors->state().monitoringEnabled; },
                      .makePanel = [d](FeatureContext) -> QWidget * { return new MonitoringPanel(d); },
                      .headerActions = {.refresh =
                                            [monitors](FeatureContext context) {
                                                context.tasks.start(monitors->fetch(), QStringLiteral("monitoring"),
                                                                    QStringLiteral("monitoring.fetch"));
                                            }},
                      .listedBy = {monitors}}};
    feature.refreshes = {{QStringLiteral("monitor"), [monitors] { return monitors->fetch(); }}};
    feature.events = {
        {QStringLiteral("monitor-status"), [monitors](const QJsonObject &message) { monitors->applyMonitorStatus(message); }},
        {QStringLiteral("monitor-deleted"),
         [monitors](const QJsonObject &message) {
             // A message lacking either the monitor's or the host's id is ignored.
             if (const std::optional<qint64> id = monitor_values::deletedMonitorId(message))
                 monitors->removeMonitor(*id);
         }},
    };
    return feature;
}

#pragma once

#include "extension/feature.h"
#include "features/monitoring/monitor_install_service.h"
#include "features/monitoring/monitoring_notifier.h"

#include <QObject>

class AccountLists;
class AuthNotifier;
class SettingsNotifier;

// What monitoring keeps for the life of the app (the registry holds it; the hosts and
// remote desktop views read its monitors): the monitors and the agent's installer. The
// monitors are emptied when the account's lists are (sign-out).
class Monitoring : public QObject {
    Q_OBJECT
public:
    Monitoring(MonitorInstallDependencies install, AccountLists &accountLists, QObject *parent = nullptr);

    MonitoringNotifier &monitors() { return _monitors; }

private:
    MonitorInstallService _installer;
    MonitoringNotifier _monitors;
};

// What the monitoring feature is built from.
struct MonitoringFoundations {
    MonitorInstallDependencies install;
    AccountLists &accountLists;
    AuthNotifier &auth;
    SettingsNotifier &settings;
};

// The "monitoring" view with its refresh button, the "monitor" list's reload and the
// "monitor-status" and "monitor-deleted" messages; keeps its `Monitoring`.
Feature monitoringFeature(MonitoringFoundations foundations);

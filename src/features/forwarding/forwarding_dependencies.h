#pragma once

#include "settings/navigation.h"
#include "vault/vault_access.h"

class AccountLists;
class ForwardingLists;
class LocalPortForwardingService;
class RuntimeConfigNotifier;
class SentryReporter;
class SettingsNotifier;
class UrlLauncher;

// What the port forwarding and devices panels and their dialogs use.
struct ForwardingDependencies {
    // The hosts and the company membership.
    AccountLists &lists;
    // The rules and devices.
    ForwardingLists &own;
    LocalPortForwardingService &runner;
    // Seals a rule's target for the vault's own key.
    VaultAccess vault;
    // Toast position and sound.
    SettingsNotifier &settings;
    ViewLayoutNotifier &viewLayout;
    // The private-network client's download address.
    RuntimeConfigNotifier &runtimeConfig;
    UrlLauncher &urlLauncher;
    // Breadcrumbs of the devices' menus.
    SentryReporter &reporter;
};

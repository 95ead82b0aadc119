#pragma once

#include "settings/navigation.h"

class AccountLists;
class MonitoringNotifier;
class MachinesNotifier;
class RemoteDesktopLists;
class AuthNotifier;
class KnownHostsService;
class RemoteDesktopCompanionService;
class RemoteDesktopTestService;
class SettingsNotifier;
class SodiumCryptoProvider;
class UrlLauncher;
class VaultNotifier;

// What the remote desktop panel and its dialogs use.
struct RemoteDesktopDependencies {
    AccountLists &lists;
    // The feature's own hosts and groups.
    RemoteDesktopLists &own;
    // The private network's devices, for a host's online state.
    MachinesNotifier &machines;
    // The account's host monitors, for a host's monitor and its start and stop.
    MonitoringNotifier &monitoring;
    AuthNotifier &auth;
    VaultNotifier &vault;
    SodiumCryptoProvider &crypto;
    // Toast position and sound.
    SettingsNotifier &settings;
    ViewLayoutNotifier &viewLayout;
    KnownHostsService &knownHosts;
    RemoteDesktopCompanionService &companion;
    UrlLauncher &urlLauncher;
    RemoteDesktopTestService &tests;
};

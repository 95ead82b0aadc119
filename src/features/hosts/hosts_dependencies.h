#pragma once

#include "settings/navigation.h"

class AccountLists;
class MonitoringNotifier;
class MachinesNotifier;
class AuthNotifier;
class HostTestService;
class KnownHostsService;
class SettingsNotifier;
class SodiumCryptoProvider;
class VaultNotifier;
class WorkspacesNotifier;

// What the hosts, keys, snippets and known-hosts panels and their dialogs use.
struct HostsDependencies {
    AccountLists &lists;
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
    SidebarViewNotifier &sidebarView;
    WorkspacesNotifier &workspaces;
    KnownHostsService &knownHosts;
    HostTestService &hostTest;
};

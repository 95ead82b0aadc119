#pragma once

#include "settings/navigation.h"

class AccountLists;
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

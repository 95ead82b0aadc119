#pragma once

#include "extension/feature.h"
#include "features/remote_desktop/remote_desktop_dependencies.h"

#include "features/remote_desktop/remote_desktop_companion_service.h"

class ApiService;
class PreferenceStore;
class SentryReporter;

// What the remote desktop feature is built from. It builds and keeps its lists
// (`RemoteDesktopLists`, which the remote desktop grants read), the RDP certificate pins
// (`RdpCertificatePins`, the grants' too), the viewers' launcher and the connection tests.
struct RemoteDesktopFoundations {
    ApiService &api;
    AccountLists &lists;
    MachinesNotifier &machines;
    MonitoringNotifier &monitoring;
    AuthNotifier &auth;
    VaultNotifier &vault;
    SodiumCryptoProvider &crypto;
    SettingsNotifier &settings;
    ViewLayoutNotifier &viewLayout;
    KnownHostsService &knownHosts;
    // Where the certificate pins are kept.
    PreferenceStore &preferences;
    SentryReporter &reporter;
    RemoteDesktopCompanionService::Settings viewers;
    UrlLauncher &urlLauncher;
};

// The remote desktop view, its add actions ("remoteDesktopGroup", "rdp", "vnc") and the
// sign-out step that ends every viewer.
Feature remoteDesktopFeature(RemoteDesktopFoundations foundations);

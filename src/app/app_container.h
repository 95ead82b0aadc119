#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "core/session_hooks.h"
#include "settings/navigation.h"
#include "session/local_authentication.h"
#include "features/terminal/local_pty_service.h"
#include "vault/password_hash_limits.h"
#include "cloud/url_launcher.h"

class AccountLists;
class HostCredentialsProvider;
class HostTestService;
class KnownHostsService;
class SftpPreferences;
class LocalPortForwardingService;
class ServerEventRouter;
class ApiService;
class AuthNotifier;
class NetworkDeviceIdService;
class WebPortalService;
class WebSocketService;
class AppLocaleNotifier;
class LocalPtyChannel;
class LocalizationScope;
class LogService;
class PreferenceStore;
class RuntimeConfigNotifier;
class SecureStore;
class SentryReporter;
class SettingsNotifier;
class SodiumCryptoProvider;
class StorageService;
class ThemeNotifier;
class VaultNotifier;
class TabsNotifier;
struct TerminalServices;
class UpdateNotifier;
class WorkspacesNotifier;
class WorkspaceGridSettingsNotifier;

// What the container is built from; tests pass fakes here.
struct AppDependencies {
    QString apiUrl;
    std::unique_ptr<PreferenceStore> preferences;
    std::unique_ptr<SecureStore> secureStore;
    // Argon2id cost of the master key; tests pass cheaper limits.
    PasswordHashLimits passwordHashLimits = PasswordHashLimits::moderate();
    std::unique_ptr<UrlLauncher> urlLauncher = nullptr; // the system browser when not given
    // The platform's check before a remembered vault key is used; none when not given.
    std::unique_ptr<LocalAuthentication> localAuthentication = nullptr;
};

// The composition root: owns every state holder and service of the app for the life
// of the process, the reporter (installed as the error sink for work without an
// owner) and the localisation scope (the one l10n() reads while the container lives).
// Screens never see it; the root window hands each the few pieces it uses.
class AppContainer : public QObject {
    Q_OBJECT
public:
    explicit AppContainer(AppDependencies dependencies, QObject *parent = nullptr);
    ~AppContainer() override;

    SentryReporter &reporter() { return *_reporter; }
    ApiService &apiServiceProvider() { return *_api; }
    PreferenceStore &preferenceStore() { return *_preferences; }
    SecureStore &secureStore() { return *_secureStore; }
    StorageService &storageServiceProvider() { return *_storage; }
    RuntimeConfigNotifier &runtimeConfigProvider() { return *_runtimeConfig; }
    ThemeNotifier &themeProvider() { return *_theme; }
    SettingsNotifier &settingsProvider() { return *_settings; }
    AppLocaleNotifier &appLocaleProvider() { return *_appLocale; }
    SidebarViewNotifier &sidebarViewProvider() { return *_sidebarView; }
    ViewLayoutNotifier &viewLayoutProvider() { return *_viewLayout; }
    HostTerminalLayoutNotifier &hostTerminalLayoutProvider() { return *_hostTerminalLayout; }
    SettingsSectionNotifier &settingsSectionProvider() { return *_settingsSection; }
    SidebarPinnedNotifier &sidebarPinnedProvider() { return *_sidebarPinned; }
    LogService &logServiceProvider() { return *_log; }
    VaultNotifier &vaultProvider() { return *_vault; }
    SodiumCryptoProvider &sodiumCryptoProvider() { return *_crypto; }
    LocalAuthentication &localAuthentication() { return *_localAuthentication; }
    UrlLauncher &urlLauncher() { return *_urlLauncher; }
    NetworkDeviceIdService &networkDeviceIdServiceProvider() { return *_deviceId; }
    WebSocketService &wsServiceProvider() { return *_webSocket; }
    ValueNotifier<QString> &wsStatusProvider() { return *_wsStatus; }
    WebPortalService &webPortalServiceProvider() { return *_webPortal; }
    // Filled by later subsystems: child processes and tabs to end on sign-out, the
    // device list to fetch after sign-in.
    SessionHooks &sessionHooks() { return _sessionHooks; }
    ValueNotifier<std::optional<QString>> &workspacePersistenceAccountIdProvider() { return *_workspaceAccountId; }
    ValueNotifier<std::optional<QString>> &pendingSsoLoginEmailProvider() { return *_pendingSsoEmail; }
    // The e-mail of the last sign-in or password reset of this run.
    ValueNotifier<QString> &lastEmailProvider() { return *_lastEmail; }
    AuthNotifier &authProvider() { return *_auth; }
    // Local shells; they are hung up when the container goes.
    LocalPtyService &localPtyServiceProvider() { return _localPtyService; }
    TabsNotifier &tabsProvider() { return *_tabs; }
    TerminalServices &terminalServicesProvider() { return *_terminalServices; }
    WorkspacesNotifier &workspacesProvider() { return *_workspaces; }
    // How workspace grids tile their cards: settings of this device.
    WorkspaceGridSettingsNotifier &workspaceGridSettingsProvider() { return *_workspaceGridSettings; }
    WorkspaceExpandedNotifier &workspaceExpandedTerminalProvider() { return *_workspaceExpanded; }
    UpdateNotifier &updateProvider() { return *_update; }
    // The account's cloud lists (hosts, keys, snippets, devices, monitors, ...), their
    // holders emptied on sign-out.
    AccountLists &accountListsProvider() { return *_accountLists; }
    // Routes the event socket to those lists while the home screen is shown.
    ServerEventRouter &serverEventRouterProvider() { return *_eventRouter; }
    // The SSH host keys trusted on this device, the host dialog's connection test, and
    // the login of a saved host (its sealed credentials or its key).
    // The host keys this device trusts.
    KnownHostsService &knownHostsServiceProvider() { return *_knownHosts; }
    HostTestService &hostTestServiceProvider() { return *_hostTest; }
    HostCredentialsProvider &hostCredentialsProvider() { return *_hostCredentials; }
    // The SFTP browser's preferences, one for every SFTP tab of the process.
    SftpPreferences &sftpPreferencesProvider() { return *_sftpPreferences; }
    // Runs the port forwarding rules on this machine; forwards end with the session,
    // with their rule and with their host's rights.
    LocalPortForwardingService &localPortForwardingServiceProvider() { return *_forwarding; }

private:
    void wireEventRouting();
    void wireForwarding();

    std::unique_ptr<SentryReporter> _reporter;
    std::unique_ptr<LocalizationScope> _localization;
    std::unique_ptr<PreferenceStore> _preferences;
    std::unique_ptr<SecureStore> _secureStore;
    ApiService *_api;
    std::unique_ptr<StorageService> _storage;
    RuntimeConfigNotifier *_runtimeConfig;
    ThemeNotifier *_theme;
    SidebarViewNotifier *_sidebarView;
    ViewLayoutNotifier *_viewLayout;
    HostTerminalLayoutNotifier *_hostTerminalLayout;
    SettingsSectionNotifier *_settingsSection;
    SidebarPinnedNotifier *_sidebarPinned;
    SettingsNotifier *_settings;
    AppLocaleNotifier *_appLocale;
    std::unique_ptr<LogService> _log;
    std::unique_ptr<KnownHostsService> _knownHosts;
    VaultNotifier *_vault;
    std::unique_ptr<SodiumCryptoProvider> _crypto;
    std::unique_ptr<LocalAuthentication> _localAuthentication;
    std::unique_ptr<UrlLauncher> _urlLauncher;
    std::unique_ptr<NetworkDeviceIdService> _deviceId;
    WebSocketService *_webSocket;
    ValueNotifier<QString> *_wsStatus;
    std::unique_ptr<WebPortalService> _webPortal;
    SessionHooks _sessionHooks;
    ValueNotifier<std::optional<QString>> *_workspaceAccountId;
    ValueNotifier<std::optional<QString>> *_pendingSsoEmail;
    ValueNotifier<QString> *_lastEmail;
    AuthNotifier *_auth;
    LocalPtyChannel *_localPty;
    LocalPtyService _localPtyService;
    // After the local shells' service: its background stops go before the service.
    std::unique_ptr<TerminalServices> _terminalServices;
    std::unique_ptr<TabsNotifier> _tabs;
    WorkspacesNotifier *_workspaces;
    WorkspaceGridSettingsNotifier *_workspaceGridSettings;
    WorkspaceExpandedNotifier *_workspaceExpanded;
    UpdateNotifier *_update;
    AccountLists *_accountLists;
    ServerEventRouter *_eventRouter;
    std::unique_ptr<HostTestService> _hostTest;
    std::unique_ptr<HostCredentialsProvider> _hostCredentials;
    std::unique_ptr<SftpPreferences> _sftpPreferences;
    // Last: its forwards close before the pieces they use go.
    std::unique_ptr<LocalPortForwardingService> _forwarding;
};

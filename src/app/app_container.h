#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "core/session_hooks.h"
#include "extension/feature_registry.h"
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
    // The executable whose client-launcher mode starts the viewers; the running one when empty.
    QString clientLauncher = {};
};

// The composition root: owns every state holder and service of the app for the life
// of the process, the reporter (installed as the error sink for work without an
// owner) and the localisation scope (the one l10n() reads while the container lives),
// and registers the features. Screens never see it; the root window hands each the few
// pieces it uses. Every piece is a member that owns it, declared after what it uses:
// members go in reverse order, so nothing outlives what it depends on.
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
    // Filled by the features: child processes and tabs to end on sign-out, the device
    // list to fetch after sign-in.
    SessionHooks &sessionHooks() { return _sessionHooks; }
    // The features' views and add actions, and the objects they keep (their lists and
    // services: `features().object<ForwardingLists>()`).
    const FeatureRegistry &features() const { return _features; }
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
    // The account's cloud lists that several features read (hosts, groups, keys, snippets,
    // company membership), their holders emptied on sign-out.
    AccountLists &accountListsProvider() { return *_accountLists; }
    // Routes the event socket to those lists while the home screen is shown.
    ServerEventRouter &serverEventRouterProvider() { return *_eventRouter; }
    // The SSH host keys trusted on this device, the host dialog's connection test, and
    // the login of a saved host (its sealed credentials or its key).
    KnownHostsService &knownHostsServiceProvider() { return *_knownHosts; }
    HostTestService &hostTestServiceProvider() { return *_hostTest; }
    HostCredentialsProvider &hostCredentialsProvider() { return *_hostCredentials; }
    // The SFTP browser's preferences, one for every SFTP tab of the process.
    SftpPreferences &sftpPreferencesProvider() { return *_sftpPreferences; }

private:
    // clientLauncher: the executable whose launcher mode starts the remote desktop viewers.
    void registerFeatures(const QString &clientLauncher);

    std::unique_ptr<SentryReporter> _reporter;
    std::unique_ptr<LocalizationScope> _localization;
    std::unique_ptr<PreferenceStore> _preferences;
    std::unique_ptr<SecureStore> _secureStore;
    std::unique_ptr<ApiService> _api;
    std::unique_ptr<StorageService> _storage;
    std::unique_ptr<RuntimeConfigNotifier> _runtimeConfig;
    std::unique_ptr<ThemeNotifier> _theme;
    std::unique_ptr<SidebarViewNotifier> _sidebarView;
    std::unique_ptr<ViewLayoutNotifier> _viewLayout;
    std::unique_ptr<HostTerminalLayoutNotifier> _hostTerminalLayout;
    std::unique_ptr<SettingsSectionNotifier> _settingsSection;
    std::unique_ptr<SidebarPinnedNotifier> _sidebarPinned;
    std::unique_ptr<SettingsNotifier> _settings;
    std::unique_ptr<AppLocaleNotifier> _appLocale;
    std::unique_ptr<LogService> _log;
    std::unique_ptr<KnownHostsService> _knownHosts;
    std::unique_ptr<VaultNotifier> _vault;
    std::unique_ptr<SodiumCryptoProvider> _crypto;
    std::unique_ptr<LocalAuthentication> _localAuthentication;
    std::unique_ptr<UrlLauncher> _urlLauncher;
    std::unique_ptr<NetworkDeviceIdService> _deviceId;
    std::unique_ptr<WebSocketService> _webSocket;
    std::unique_ptr<ValueNotifier<QString>> _wsStatus;
    std::unique_ptr<WebPortalService> _webPortal;
    SessionHooks _sessionHooks;
    std::unique_ptr<ValueNotifier<std::optional<QString>>> _workspaceAccountId;
    std::unique_ptr<ValueNotifier<std::optional<QString>>> _pendingSsoEmail;
    std::unique_ptr<ValueNotifier<QString>> _lastEmail;
    std::unique_ptr<AuthNotifier> _auth;
    std::unique_ptr<LocalPtyChannel> _localPty;
    LocalPtyService _localPtyService;
    // After the local shells' service: its background stops go before the service.
    std::unique_ptr<TerminalServices> _terminalServices;
    std::unique_ptr<TabsNotifier> _tabs;
    std::unique_ptr<WorkspacesNotifier> _workspaces;
    std::unique_ptr<WorkspaceGridSettingsNotifier> _workspaceGridSettings;
    std::unique_ptr<WorkspaceExpandedNotifier> _workspaceExpanded;
    std::unique_ptr<UpdateNotifier> _update;
    std::unique_ptr<AccountLists> _accountLists;
    std::unique_ptr<ServerEventRouter> _eventRouter;
    std::unique_ptr<HostTestService> _hostTest;
    std::unique_ptr<HostCredentialsProvider> _hostCredentials;
    std::unique_ptr<SftpPreferences> _sftpPreferences;
    // Last: what the features hold and keep goes before the pieces they use.
    FeatureRegistry _features;
};

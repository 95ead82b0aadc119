/*
 * Builds the object graph of the app, wires its parts together and takes it down again. The
 * constructor creates the services and state holders, then registers the features, installs the
 * error sink and connects the language and last e-mail updates. Objects that one feature keeps are
 * fetched from the registry and passed to later ones, so the order of registration is also an
 * order of dependencies. Several callbacks capture the container and look a member up when called,
 * which lets a piece refer to one built later.
 */
#include "app/app_container.h"

#include "core/async.h"
#include "features/assistant/ai_agent_notifier.h"
#include "features/assistant/ai_history_service.h"
#include "features/assistant/assistant_feature.h"
#include "features/database_grants/database_grants_feature.h"
#include "features/database_services/database_services_feature.h"
#include "features/database_services/profiles/database_lists.h"
#include "features/remote_desktop_grants/remote_desktop_grants_feature.h"
#include "features/database_services/workspace/database_window_service.h"
#include "features/database_workspace/database_workspace_feature.h"
#include "features/forwarding/forwarding_feature.h"
#include "features/forwarding/forwarding_lists.h"
#include "features/monitoring/monitoring_feature.h"
#include "features/forwarding/machines_notifier.h"
#include "features/projects/projects_feature.h"
#include "features/remote_desktop/rdp_certificate_pins.h"
#include "features/remote_desktop/remote_desktop_companion_service.h"
#include "features/remote_desktop/remote_desktop_feature.h"
#include "features/remote_desktop/remote_desktop_lists.h"
#include "features/remote_desktop/remote_desktop_test_service.h"
#include "features/home/home_feature.h"
#include "features/hosts/hosts_feature.h"
#include "features/workspaces/workspaces_feature.h"
#include "inventory/account_lists.h"
#include "features/host_access/host_access_feature.h"
#include "features/host_accounts/remote_host_user_service.h"
#include "features/hosts/host_credentials_provider.h"
#include "inventory/server_event_router.h"
#include "l10n/localization_scope.h"
#include "session/auth_notifier.h"
#include "inventory/keys_notifier.h"
#include "cloud/runtime_config_notifier.h"
#include "settings/settings_notifier.h"
#include "features/terminal/tabs_notifier.h"
#include "settings/theme_notifier.h"
#include "vault/vault_notifier.h"
#include "features/workspaces/workspace_grid_settings_notifier.h"
#include "features/workspaces/workspaces_notifier.h"
#include "config/app_config.h"
#include "cloud/api_service.h"
#include "cloud/desktop_url_launcher.h"
#include "inventory/host_credentials.h"
#include "features/hosts/host_test_service.h"
#include "host_keys/known_hosts_service.h"
#include "features/terminal/local_pty_channel.h"
#include "cloud/log_service.h"
#include "cloud/network_device_id_service.h"
#include "features/forwarding/port_forwarding_service.h"
#include "storage/preference_store.h"
#include "storage/secure_store.h"
#include "cloud/sentry_reporter.h"
#include "features/sftp/sftp_preferences.h"
#include "vault/sodium_crypto_provider.h"
#include "storage/storage_service.h"
#include "features/home/update_notifier.h"
#include "cloud/web_portal_service.h"
#include "cloud/web_socket_service.h"
#include "features/terminal/terminal_services.h"

#include <QCoreApplication>

namespace {

// The agent builds for Windows hosts: "agent-bins" beside the executable, unless
// TARVEX_AGENT_BINS names another folder.
QString agentAssetFolder()
{
    const QString configured = qEnvironmentVariable("TARVEX_AGENT_BINS");
    // A variable that is set but empty counts as not set. With the executable in /opt/app that
    // gives /opt/app/agent-bins; a configured folder is returned as it stands, and neither is
    // checked for existence here.
    return configured.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/agent-bins") : configured;
}

} // namespace

// Members are initialised in the order the header declares them, whatever the order of this list,
// so a new piece must be declared after those its constructor dereferences. The preferences and
// the secure store are dereferenced at once and must not be null; a null URL launcher or local
// authentication gets a default. The callback given to the tabs reaches _hostCredentials, which is
// built after them, so it must not run while the tabs are being constructed.
AppContainer::AppContainer(AppDependencies dependencies, QObject *parent)
    : QObject(parent),
      _reporter(std::make_unique<SentryReporter>()),
      _localization(std::make_unique<LocalizationScope>()),
      _preferences(std::move(dependencies.preferences)),
      _secureStore(std::move(dependencies.secureStore)),
      _api(std::make_unique<ApiService>(dependencies.apiUrl)),
      _storage(std::make_unique<StorageService>(*_preferences, *_secureStore)),
      _runtimeConfig(std::make_unique<RuntimeConfigNotifier>(*_api, *_reporter)),
      _theme(std::make_unique<ThemeNotifier>(*_storage)),
      _sidebarView(std::make_unique<SidebarViewNotifier>(navigation::kInitialSidebarView)),
      _viewLayout(std::make_unique<ViewLayoutNotifier>(navigation::kInitialViewLayout)),
      _hostTerminalLayout(std::make_unique<HostTerminalLayoutNotifier>(navigation::kInitialHostTerminalLayout)),
      _settingsSection(std::make_unique<SettingsSectionNotifier>(std::nullopt)),
      _sidebarPinned(std::make_unique<SidebarPinnedNotifier>(*_storage)),
      _settings(std::make_unique<SettingsNotifier>(*_api, *_storage, *_hostTerminalLayout, *_reporter)),
      _appLocale(std::make_unique<AppLocaleNotifier>(*_settings)),
      _log(std::make_unique<LogService>(*_api)),
      _knownHosts(std::make_unique<KnownHostsService>(*_preferences)),
      _vault(std::make_unique<VaultNotifier>()),
      _crypto(std::make_unique<SodiumCryptoProvider>(dependencies.passwordHashLimits)),
      _localAuthentication(dependencies.localAuthentication
                               ? std::move(dependencies.localAuthentication)
                               : std::make_unique<UnavailableLocalAuthentication>()),
      _urlLauncher(dependencies.urlLauncher ? std::move(dependencies.urlLauncher)
                                            : std::make_unique<DesktopUrlLauncher>()),
      _deviceId(std::make_unique<NetworkDeviceIdService>(*_preferences, *_reporter)),
      _webSocket(std::make_unique<WebSocketService>(
          WebSocketService::Sources{[this] { return _runtimeConfig->state().wsUrl; },
           [this] { return _runtimeConfig->state().wsPingIntervalSeconds; },
           [this] { return _api->websocketToken(); },
           [this] { return _deviceId->getID(); }},
          *_reporter)),
      _wsStatus(std::make_unique<ValueNotifier<QString>>(ws_status::kDisconnected)),
      _webPortal(std::make_unique<WebPortalService>(*_api, *_urlLauncher, *_reporter)),
      _workspaceAccountId(std::make_unique<ValueNotifier<std::optional<QString>>>(std::nullopt)),
      _pendingSsoEmail(std::make_unique<ValueNotifier<std::optional<QString>>>(std::nullopt)),
      _lastEmail(std::make_unique<ValueNotifier<QString>>(QString())),
      _auth(std::make_unique<AuthNotifier>(AuthNotifier::Dependencies{*_api, *_storage, *_settings, *_vault, *_webSocket, *_deviceId, *_sidebarView,
                              *_settingsSection, *_workspaceAccountId, _sessionHooks, *_reporter})),
      _localPty(std::make_unique<LocalPtyChannel>()),
      _localPtyService(*_localPty),
      _terminalServices(std::make_unique<TerminalServices>(*_api, *_reporter, agentAssetsIn(agentAssetFolder()))),
      _tabs(std::make_unique<TabsNotifier>(TabsNotifier::Dependencies{
          *_api, *_storage, *_deviceId, _localPtyService, *_hostTerminalLayout, *_workspaceAccountId,
          [this](QJsonObject host) { return _hostCredentials->resolve({.host = std::move(host)}); },
          &_terminalServices->agent})),
      _workspaces(std::make_unique<WorkspacesNotifier>(*_api)),
      _workspaceGridSettings(std::make_unique<WorkspaceGridSettingsNotifier>(*_preferences, *_reporter)),
      _workspaceExpanded(std::make_unique<WorkspaceExpandedNotifier>(QHash<qint64, QString>())),
      _update(std::make_unique<UpdateNotifier>(dependencies.apiUrl, QCoreApplication::applicationVersion(), *_urlLauncher,
                                 AppConfig::downloadUrl())),
      _accountLists(std::make_unique<AccountLists>(AccountLists::Dependencies{*_api, {*_vault, *_crypto}, *_auth})),
      _eventRouter(std::make_unique<ServerEventRouter>(ServerEventRouter::Dependencies{*_webSocket, *_wsStatus, *_auth, *_settings, *_accountLists})),
      _hostTest(std::make_unique<HostTestService>(*_knownHosts)),
      _hostCredentials(std::make_unique<HostCredentialsProvider>(*_vault, *_crypto, _accountLists->keys())),
      _sftpPreferences(std::make_unique<SftpPreferences>(*_preferences)),
      _features(
          _sessionHooks, [this](const FeatureRefresh &refresh) {
              _eventRouter->addRefresh({refresh.key, refresh.reload, {}, true, refresh.beforeFirstPaint});
          },
          [this](const FeatureEvent &event) { _eventRouter->addEvent(event.type, event.handle); }, views::sidebarOrder())
{
    // An empty clientLauncher becomes the path of the running executable, so this same program
    // then starts the viewers in its launcher mode. Registration waits for the constructor body
    // because it uses members from across the whole list, the registry included, which is built
    // last.
    registerFeatures(dependencies.clientLauncher.isEmpty() ? QCoreApplication::applicationFilePath()
                                                           : dependencies.clientLauncher);
    setErrorSink(_reporter.get());
    // Every text comes from the catalogue of the language the settings name.
    _localization->setLocale(_appLocale->state());
    // The signal reports only later changes, which is why the locale is also set once directly
    // above. The handler reads the state afresh each time instead of capturing a language.
    connect(_appLocale.get(), &Notifier::changed, this, [this] { _localization->setLocale(_appLocale->state()); });
    // The sign-in form after a sign-out starts with the address of the last account.
    connect(_auth.get(), &Notifier::changed, this, [this] {
        // A state without a user leaves _lastEmail alone, and so does a user with an empty
        // address. The value therefore survives a sign-out: after account A signs in and out, A's
        // address stays until another one replaces it.
        if (const auto &user = _auth->state().user; user && !user->email.isEmpty())
            _lastEmail->set(user->email);
    });
}

// One line a feature: its views, add actions, session steps, list refreshes, events and
// the objects it keeps. A feature that reads another's lists comes after it and finds them
// in the registry (it declares the owner).
void AppContainer::registerFeatures(const QString &clientLauncher)
{
    const VaultAccess vault{*_vault, *_crypto};
    // Forwarding and monitoring resolve a host's login through the same provider as the terminal
    // tabs, so a change to resolve affects all three. The lambda captures the container and no
    // locals of this function, so it may be kept after the function returns.
    const auto credentials = [this](HostCredentialsRequest request) { return _hostCredentials->resolve(std::move(request)); };
    // Home is handed the registry itself before any feature has been added, so what it needs to
    // know of the others has to be read after registration.
    _features.add(homeFeature({*_api, *_auth, _accountLists->companyAccess(), *_urlLauncher, *_sidebarView,
                               *_settingsSection},
                              *_runtimeConfig, _features));
    _features.add(workspacesFeature(*_tabs, *_workspaces, *_accountLists, *_eventRouter));
    // Just two features are registered at this point, so the access kinds come through a callback
    // that asks the registry as it stands when called.
    _features.add(projectsFeature({*_api, *_auth, *_settings, *_webPortal, *_runtimeConfig, *_reporter, *_preferences,
                                   _accountLists->projectsRefresh(), [this] { return _features.accessKinds(); }}));
    _features.add(forwardingFeature({*_accountLists,
                                     {*_api, credentials, *_knownHosts, *_reporter, _terminalServices->audit},
                                     vault, *_settings, *_viewLayout, *_runtimeConfig, *_urlLauncher, *_reporter, *_auth,
                                     *_webSocket, *_eventRouter}));
    _features.add(monitoringFeature(
        {{*_api, credentials, *_knownHosts, AppConfig::fileStoreUrl(), AppConfig::agentBackendUrl()}, *_accountLists,
         *_auth, *_settings}));
    // These lookups need the forwarding and monitoring features to be registered already, so both
    // must stay above this line. The references point to objects the registry keeps, and the hosts
    // and remote desktop features below share them.
    MachinesNotifier &machines = _features.object<ForwardingLists>().machines();
    MonitoringNotifier &monitors = _features.object<Monitoring>().monitors();
    _features.add(hostsFeature({*_accountLists, machines, monitors, *_auth, *_vault, *_crypto, *_settings, *_viewLayout,
                                *_sidebarView, *_workspaces, *_knownHosts, *_hostTest},
                               *_tabs));
    _features.add(assistantFeature({{*_api, vault, *_reporter, AppConfig::openAiUrl(), AppConfig::geminiUrl()},
                                    *_tabs, *_terminalServices, *_vault, *_auth, _accountLists->companyAccess(), *_webPortal,
                                    *_runtimeConfig, *_settings}));
    _features.add(remoteDesktopFeature(
        {*_api, *_accountLists, machines, monitors, *_auth, *_vault, *_crypto, *_settings, *_viewLayout, *_knownHosts,
         *_preferences, *_reporter,
         RemoteDesktopCompanionService::Settings{QUrl(AppConfig::freeRdpReleasesUrl()),
                                                 QUrl(AppConfig::tigerVncReleasesUrl()), clientLauncher,
                                                 ViewerSearchPlaces::current()},
         *_urlLauncher}));
    _features.add(hostAccessFeature({*_api, _accountLists->hosts(), *_settings, *_reporter,
                                     RemoteHostUserDependencies{vault, *_api, *_knownHosts, *_reporter,
                                                                [this](qint64 keyId) -> QCoro::Task<SshKeySecret> {
                                                                    // keyId is taken by value, so the coroutine keeps
                                                                    // its own copy across the suspension, and the
                                                                    // captured container is read before the suspension
                                                                    // but not after it. Nothing is caught here: if
                                                                    // getById throws, no secret is returned.
                                                                    const SshKey key = co_await _accountLists->keys().getById(keyId);
                                                                    co_return SshKeySecret{key.privateKey, key.passphrase};
                                                                }}}));
    // Reads the host list and certificate pins that the remote desktop feature keeps, so it has to
    // follow that feature.
    _features.add(remoteDesktopGrantsFeature({*_api, vault, _features.object<RemoteDesktopLists>().remoteDesktopHosts(),
                                              *_knownHosts, _features.object<RdpCertificatePins>()}));
    _features.add(databaseServicesFeature({*_api, vault, *_workspaceAccountId, *_accountLists}));
    DatabaseLists &databases = _features.object<DatabaseLists>();
    _features.add(databaseGrantsFeature({*_api, vault, databases.databaseProfiles(), _knownHosts.get()}));
    // Depends on two earlier features: database services for the lists and the window service, and
    // the assistant for the agent notifier. Moving it above either would make its lookups run too
    // early.
    _features.add(databaseWorkspaceFeature({*_accountLists, databases, *_api, _features.object<DatabaseWindowService>(),
                                            *_deviceId, *_appLocale, *_settings, *_auth, *_knownHosts, *_viewLayout,
                                            _features.object<AiAgentNotifier>()}));
}

AppContainer::~AppContainer()
{
    // The tabs hold a callback that uses _hostCredentials, a member declared after them and so
    // destroyed before them in the usual reverse order. Ending them here, while every other member
    // still exists, keeps that callback valid until they are gone.
    _tabs.reset();
    // The sink has a plain pointer to the reporter and does not own it, so it must be cleared
    // before the members go. Doing this after the tabs have ended leaves the sink in place for
    // errors raised while they close.
    setErrorSink(nullptr);
}

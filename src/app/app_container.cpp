#include "app/app_container.h"

#include "core/async.h"
#include "inventory/account_lists.h"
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
    return configured.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/agent-bins") : configured;
}

} // namespace

AppContainer::AppContainer(AppDependencies dependencies, QObject *parent)
    : QObject(parent),
      _reporter(std::make_unique<SentryReporter>()),
      _localization(std::make_unique<LocalizationScope>()),
      _preferences(std::move(dependencies.preferences)),
      _secureStore(std::move(dependencies.secureStore)),
      _api(new ApiService(dependencies.apiUrl, this)),
      _storage(std::make_unique<StorageService>(*_preferences, *_secureStore)),
      _runtimeConfig(new RuntimeConfigNotifier(*_api, *_reporter, this)),
      _theme(new ThemeNotifier(*_storage, this)),
      _sidebarView(new SidebarViewNotifier(navigation::kInitialSidebarView, this)),
      _viewLayout(new ViewLayoutNotifier(navigation::kInitialViewLayout, this)),
      _hostTerminalLayout(new HostTerminalLayoutNotifier(navigation::kInitialHostTerminalLayout, this)),
      _settingsSection(new SettingsSectionNotifier(std::nullopt, this)),
      _sidebarPinned(new SidebarPinnedNotifier(*_storage, this)),
      _settings(new SettingsNotifier(*_api, *_storage, *_hostTerminalLayout, *_reporter, this)),
      _appLocale(new AppLocaleNotifier(*_settings, this)),
      _log(std::make_unique<LogService>(*_api)),
      _knownHosts(std::make_unique<KnownHostsService>(*_preferences)),
      _vault(new VaultNotifier(this)),
      _crypto(std::make_unique<SodiumCryptoProvider>(dependencies.passwordHashLimits)),
      _localAuthentication(dependencies.localAuthentication
                               ? std::move(dependencies.localAuthentication)
                               : std::make_unique<UnavailableLocalAuthentication>()),
      _urlLauncher(dependencies.urlLauncher ? std::move(dependencies.urlLauncher)
                                            : std::make_unique<DesktopUrlLauncher>()),
      _deviceId(std::make_unique<NetworkDeviceIdService>(*_preferences, *_reporter)),
      _webSocket(new WebSocketService(
          {[this] { return _runtimeConfig->state().wsUrl; },
           [this] { return _runtimeConfig->state().wsPingIntervalSeconds; },
           [this] { return _api->websocketToken(); },
           [this] { return _deviceId->getID(); }},
          *_reporter, this)),
      _wsStatus(new ValueNotifier<QString>(ws_status::kDisconnected, this)),
      _webPortal(std::make_unique<WebPortalService>(*_api, *_urlLauncher, *_reporter)),
      _workspaceAccountId(new ValueNotifier<std::optional<QString>>(std::nullopt, this)),
      _pendingSsoEmail(new ValueNotifier<std::optional<QString>>(std::nullopt, this)),
      _lastEmail(new ValueNotifier<QString>(QString(), this)),
      _auth(new AuthNotifier({*_api, *_storage, *_settings, *_vault, *_webSocket, *_deviceId, *_sidebarView,
                              *_settingsSection, *_workspaceAccountId, _sessionHooks, *_reporter},
                             this)),
      _localPty(new LocalPtyChannel(this)),
      _localPtyService(*_localPty),
      _terminalServices(std::make_unique<TerminalServices>(*_api, *_reporter, agentAssetsIn(agentAssetFolder()))),
      _tabs(std::make_unique<TabsNotifier>(TabsNotifier::Dependencies{
          *_api, *_storage, *_deviceId, _localPtyService, *_hostTerminalLayout, *_workspaceAccountId,
          [this](QJsonObject host) { return _hostCredentials->resolve({.host = std::move(host)}); },
          &_terminalServices->agent})),
      _workspaces(new WorkspacesNotifier(*_api, this)),
      _workspaceGridSettings(new WorkspaceGridSettingsNotifier(*_preferences, *_reporter, this)),
      _workspaceExpanded(new WorkspaceExpandedNotifier({}, this)),
      _update(new UpdateNotifier(dependencies.apiUrl, QCoreApplication::applicationVersion(), *_urlLauncher,
                                 AppConfig::downloadUrl(), this)),
      _accountLists(new AccountLists({*_api, {*_vault, *_crypto}, *_auth, *_workspaceAccountId, _sessionHooks}, this)),
      _eventRouter(new ServerEventRouter({*_webSocket, *_wsStatus, *_auth, *_settings, *_accountLists}, this)),
      _hostTest(std::make_unique<HostTestService>(*_knownHosts)),
      _hostCredentials(std::make_unique<HostCredentialsProvider>(*_vault, *_crypto, _accountLists->keys())),
      _sftpPreferences(std::make_unique<SftpPreferences>(*_preferences)),
      _forwarding(std::make_unique<LocalPortForwardingService>(PortForwardingDependencies{
          *_api,
          [this](HostCredentialsRequest request) { return _hostCredentials->resolve(std::move(request)); },
          *_knownHosts,
          *_reporter,
          _terminalServices->audit}))
{
    _sessionHooks.closeTabs.append([this] {
        _tabs->clear();
        _workspaces->clear();
    });
    wireEventRouting();
    wireForwarding();
    setErrorSink(_reporter.get());
    // Every text comes from the catalogue of the language the settings name.
    _localization->setLocale(_appLocale->state());
    connect(_appLocale, &Notifier::changed, this, [this] { _localization->setLocale(_appLocale->state()); });
    // The sign-in form after a sign-out starts with the address of the last account.
    connect(_auth, &Notifier::changed, this, [this] {
        if (const auto &user = _auth->state().user; user && !user->email.isEmpty())
            _lastEmail->set(user->email);
    });
}

// The tab state follows what the cloud announces and what the account's lists do.
void AppContainer::wireEventRouting()
{
    TabsNotifier *tabs = _tabs.get();
    _eventRouter->addRefresh(QStringLiteral("workspaces"), [this] { return _workspaces->refresh(); });
    _eventRouter->addRefresh(QStringLiteral("sessions"), [tabs] { return tabs->rehydrateFromBackend(); });
    connect(_eventRouter, &ServerEventRouter::hostAccessRevoked, this,
            [tabs](qint64 hostId) { tabs->closeTabsForHost(hostId); });
    connect(&_accountLists->hosts(), &HostsNotifier::hostDeleted, this,
            [tabs](qint64 hostId) { tabs->closeTabsForHost(hostId); });
    connect(_eventRouter, &ServerEventRouter::remoteSessionDestroyed, this,
            [tabs](const QString &sessionId) { tabs->removeTabRemote(sessionId); });
    connect(_eventRouter, &ServerEventRouter::remoteSessionCreated, this,
            [tabs](const QString &sessionId, qint64 hostId, const QString &label, std::optional<qint64> workspaceId) {
                detach(tabs->addRemoteTab(sessionId, hostId, label, workspaceId), QStringLiteral("websocket"),
                       QStringLiteral("home.wsSessionCreated"));
            });
}

// Forwards end with the session (sign-out, revocation, and so an account switch), when
// their rule leaves the store or the cloud removes the host's rules, and when their host
// leaves the list or loses the right for their kind.
void AppContainer::wireForwarding()
{
    LocalPortForwardingService *forwarding = _forwarding.get();
    const QString area = QStringLiteral("port_forwarding");
    _sessionHooks.endChildProcesses.append([forwarding] { return forwarding->stopAll(); });
    PortForwardingNotifier *rules = &_accountLists->portForwarding();
    connect(rules, &Notifier::changed, forwarding, [forwarding, rules, area] {
        detach(forwarding->followRules(rules->state()), area, QStringLiteral("portForwarding.followRules"));
    });
    HostsNotifier *hosts = &_accountLists->hosts();
    connect(hosts, &Notifier::changed, forwarding, [forwarding, hosts, area] {
        detach(forwarding->followHosts(hosts->state()), area, QStringLiteral("portForwarding.followHosts"));
    });
    const auto stopForHost = [forwarding, area](qint64 hostId) {
        detach(forwarding->stopForHost(hostId), area, QStringLiteral("portForwarding.stopForHost"));
    };
    connect(_webSocket, &WebSocketService::portForwardingRulesRemoved, forwarding, stopForHost);
    connect(_eventRouter, &ServerEventRouter::hostAccessRevoked, forwarding, stopForHost);
}

AppContainer::~AppContainer()
{
    _tabs.reset();
    setErrorSink(nullptr);
}

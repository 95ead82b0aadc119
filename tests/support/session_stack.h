/*
 * Builds the foundation objects as members of one struct and hands them to one another in the
 * constructor. Members are built top to bottom and destroyed bottom to top, so each must be
 * declared below those it is given; auth, which takes the widest set, comes last. Once all are
 * built the reporter becomes the error sink, and the destructor clears it before any member goes.
 */
#pragma once

#include "cloud/api_service.h"
#include "cloud/network_device_id_service.h"
#include "cloud/runtime_config_notifier.h"
#include "cloud/sentry_reporter.h"
#include "cloud/web_socket_service.h"
#include "core/error_sink.h"
#include "core/session_hooks.h"
#include "memory_preference_store.h"
#include "memory_secure_store.h"
#include "session/auth_notifier.h"
#include "settings/navigation.h"
#include "settings/settings_notifier.h"
#include "storage/storage_service.h"
#include "vault/password_hash_limits.h"
#include "vault/sodium_crypto_provider.h"
#include "vault/vault_notifier.h"

#include <memory>

// The foundations a signed-in session stands on (the cloud clients, storage, settings,
// vault and the sign-in), wired as the app wires them but with no feature: a foundation's
// tests build this instead of the app. Its reporter is the process's error sink while it
// lives, as the app's is.
struct SessionStack {
    // A null store is replaced by an in-memory one. The webSocket lambdas capture this and read
    // the configuration, token and device id when called, not now; the struct can be neither
    // copied nor moved, so that pointer stays valid.
    explicit SessionStack(QString apiUrl, std::unique_ptr<PreferenceStore> preferenceStore = nullptr,
                          std::unique_ptr<SecureStore> secure = nullptr,
                          PasswordHashLimits limits = PasswordHashLimits::minimum())
        : preferences(preferenceStore ? std::move(preferenceStore) : std::make_unique<MemoryPreferenceStore>()),
          secureStore(secure ? std::move(secure) : std::make_unique<MemorySecureStore>()),
          api(std::move(apiUrl)),
          storage(*preferences, *secureStore),
          runtimeConfig(api, reporter),
          settings(api, storage, hostTerminalLayout, reporter),
          crypto(limits),
          deviceId(*preferences, reporter),
          webSocket(WebSocketService::Sources{[this] { return runtimeConfig.state().wsUrl; },
                                              [this] { return runtimeConfig.state().wsPingIntervalSeconds; },
                                              [this] { return api.websocketToken(); },
                                              [this] { return deviceId.getID(); }},
                    reporter),
          auth(AuthNotifier::Dependencies{api, storage, settings, vault, webSocket, deviceId, sidebarView,
                                          settingsSection, workspaceAccountId, hooks, reporter})
    {
        setErrorSink(&reporter);
    }
    // Clears the sink instead of restoring an earlier one, so with two stacks alive the first to
    // go leaves the other without it.
    ~SessionStack() { setErrorSink(nullptr); }

    // Declared first so that it outlives the members that are given it.
    SentryReporter reporter;
    std::unique_ptr<PreferenceStore> preferences;
    std::unique_ptr<SecureStore> secureStore;
    ApiService api;
    StorageService storage;
    RuntimeConfigNotifier runtimeConfig;
    // Must stay above settings, whose constructor receives it.
    HostTerminalLayoutNotifier hostTerminalLayout{navigation::kInitialHostTerminalLayout};
    SettingsNotifier settings;
    SidebarViewNotifier sidebarView{navigation::kInitialSidebarView};
    SettingsSectionNotifier settingsSection{std::nullopt};
    VaultNotifier vault;
    SodiumCryptoProvider crypto;
    NetworkDeviceIdService deviceId;
    WebSocketService webSocket;
    ValueNotifier<std::optional<QString>> workspaceAccountId{std::nullopt};
    SessionHooks hooks;
    AuthNotifier auth;
};

/*
 * Gives a flow test a complete app in one process: a local cloud, a signed-up account, an open
 * vault, a visible parent window and an sshd to connect to. SetUp builds these in the order they
 * depend on each other, and the helpers then reach the app through its container or ask the cloud
 * directly for what was stored.
 */
#pragma once

#include "app/app_container.h"
#include "cloud_process.h"
#include "dialog_helpers.h"
#include "fake_cloud.h"
#include "memory_preference_store.h"
#include "memory_secure_store.h"
#include "session/auth_notifier.h"
#include "features/hosts/host_credentials_provider.h"
#include "vault/vault_notifier.h"
#include "cloud/api_service.h"
#include "host_keys/known_hosts_service.h"
#include "vault/sodium_crypto_provider.h"
#include "vault/sodium_crypto_service.h"
#include "sshd_server.h"

#include <QJsonArray>
#include <gtest/gtest.h>
#include <memory>

inline const QString kEmail = QStringLiteral("hosts@example.com");
inline const QString kAccountPassword = QStringLiteral("hosts-flow-secret");
// Each wait ends on its event; the limit is for a loaded machine (key exchange, sign-up).
constexpr int kPatienceMs = 90000;

// The app on the local cloud, signed up and with its vault open, next to a real sshd.
struct HostsFlow : ::testing::Test {
    // Members are destroyed in reverse order: first the window with its child widgets, then the
    // container they use, and the cloud last.
    CloudProcess cloud;
    std::unique_ptr<SshdServer> sshd;
    std::unique_ptr<AppContainer> container;
    QWidget window;

    void SetUp() override
    {
        sshd = std::make_unique<SshdServer>();
        cloud.start();
        AppDependencies dependencies;
        dependencies.apiUrl = cloud.apiUrl();
        // Preferences and secrets live in memory, so each test starts with no known hosts and no
        // saved session.
        dependencies.preferences = std::make_unique<MemoryPreferenceStore>();
        dependencies.secureStore = std::make_unique<MemorySecureStore>();
        dependencies.passwordHashLimits = PasswordHashLimits::interactive();
        container = std::make_unique<AppContainer>(std::move(dependencies));
        runTask(container->authProvider().requestRegistrationCode("Hosts", kEmail, kAccountPassword));
        // Registration needs the mailed code, so it has to be requested first and then read from
        // the cloud's mail.
        const QString code = cloud.waitForMailedCode(kEmail, QStringLiteral("registration code"));
        runTask(container->authProvider().registerAccount("Hosts", kEmail, kAccountPassword, code));
        // A fatal failure in SetUp makes GoogleTest skip the test body, so tests may take a
        // signed-in account for granted.
        ASSERT_TRUE(container->authProvider().state().token);
        SodiumCryptoService *crypto = runTask(container->sodiumCryptoProvider().get());
        // A fresh key pair opens the vault directly, without the steps a user would go through.
        container->vaultProvider().unlock(crypto->randomBoxKeyPair());
        window.resize(1000, 760);
        window.show();
    }
    // Toasts left over would otherwise show up in the next test's toastTexts().
    void TearDown() override { clearToasts(); }

    HostsDependencies dependencies() { return hostsDependencies(*container); }
    KnownHostsService &knownHosts() { return container->knownHostsServiceProvider(); }

    // Asks the cloud itself, so the result does not depend on the app's cached list.
    QJsonArray storedHosts() { return runTask(container->apiServiceProvider().getList("/hosts")); }
    SshCredentials resolve(const QJsonObject &host)
    {
        HostCredentialsRequest request;
        request.host = host;
        return runTask(container->hostCredentialsProvider().resolve(request));
    }
};

/*
 * Gives the forwarding and devices tests a whole app to work on: a cloud process, a real sshd and
 * a container with in-memory stores. The steps of SetUp build on each other: the cloud's address
 * goes into the container, the mailed code completes the sign-up, and the opened vault supplies
 * the key that seals the host's password. Derived fixtures run this SetUp first and then build
 * their panel on d and window.
 */
#pragma once

#include "app/app_container.h"
#include "cloud_process.h"
#include "dialog_helpers.h"
#include "memory_preference_store.h"
#include "memory_secure_store.h"
#include "features/forwarding/forwarding_lists.h"
#include "inventory/account_lists.h"
#include "session/auth_notifier.h"
#include "vault/vault_notifier.h"
#include "features/forwarding/forwarding_dependencies.h"
#include "cloud/api_service.h"
#include "features/forwarding/port_forwarding_service.h"
#include "cloud/web_socket_service.h"
#include "vault/sodium_crypto_provider.h"
#include "vault/sodium_crypto_service.h"
#include "sshd_server.h"

#include <QJsonArray>
#include <gtest/gtest.h>
#include <memory>

// Each wait ends on its event; the limit is for a loaded machine (key exchange, sign-up).
inline constexpr int kPatienceMs = 90000;

// What the forwarding and devices panels take, from a container.
inline ForwardingDependencies forwardingDependencies(AppContainer &c)
{
    // The values are matched by position, so their order must follow the fields of
    // ForwardingDependencies.
    return {c.accountListsProvider(), c.features().object<ForwardingLists>(), c.features().object<LocalPortForwardingService>(),
            {c.vaultProvider(), c.sodiumCryptoProvider()}, c.settingsProvider(),
            c.viewLayoutProvider(), c.runtimeConfigProvider(),
            c.urlLauncher(), c.reporter()};
}

// The app on the local cloud, signed up with its vault open, and one host of the account:
// the real sshd, its password sealed with the vault.
struct ForwardingFlow : ::testing::Test {
    inline static const QString kEmail = QStringLiteral("forward@example.com");

    // Members are destroyed in reverse order: the window goes first, then d and the container, and
    // the two servers last. Keep this order, so that widgets go before the services they use.
    CloudProcess cloud;
    std::unique_ptr<SshdServer> sshd;
    std::unique_ptr<AppContainer> container;
    std::unique_ptr<ForwardingDependencies> d;
    QWidget window;
    qint64 hostId = 0;

    void SetUp() override
    {
        sshd = std::make_unique<SshdServer>();
        cloud.start();
        AppDependencies dependencies;
        dependencies.apiUrl = cloud.apiUrl();
        dependencies.preferences = std::make_unique<MemoryPreferenceStore>();
        dependencies.secureStore = std::make_unique<MemorySecureStore>();
        dependencies.passwordHashLimits = PasswordHashLimits::interactive();
        container = std::make_unique<AppContainer>(std::move(dependencies));
        const QString password = QStringLiteral("forward-flow-secret");
        runTask(container->authProvider().requestRegistrationCode("Forward", kEmail, password));
        const QString code = cloud.waitForMailedCode(kEmail, QStringLiteral("registration code"));
        runTask(container->authProvider().registerAccount("Forward", kEmail, password, code));
        // On failure d stays null and gtest skips the test body, but a derived SetUp still runs on
        // unless it checks HasFatalFailure.
        ASSERT_TRUE(container->authProvider().state().token);
        SodiumCryptoService *crypto = runTask(container->sodiumCryptoProvider().get());
        // The vault is opened with a fresh random key pair. This has to come before the sealing,
        // which dereferences the vault's public key.
        container->vaultProvider().unlock(crypto->randomBoxKeyPair());
        const EncryptedHostCredentials sealed = crypto->encryptHostCredentials(
            {{"password", sshd->password()}}, *container->vaultProvider().state().publicKey());
        // The password leaves only inside the sealed blob, while the address, port and user name
        // are sent readable.
        const QJsonObject host = runTask(api().post(
            "/hosts", QJsonObject{{"label", "lab"}, {"hostname", "127.0.0.1"}, {"port", sshd->port()},
                                  {"username", SshdServer::kUser}, {"encrypted_blob", sealed.encryptedBlob},
                                  {"nonce", sealed.nonce}, {"encrypted_host_key", sealed.encryptedHostKey}}));
        hostId = host["id"].toInteger();
        // The host was posted straight to the API, so the app's own list has to be loaded by hand.
        runTask(lists().hosts().fetch());
        d = std::make_unique<ForwardingDependencies>(forwardingDependencies(*container));
        // Rows, where each rule has its start button.
        container->viewLayoutProvider().set("list");
        window.resize(1000, 760);
        window.show();
    }
    // Runs after a failed SetUp too, hence the check for a container.
    void TearDown() override
    {
        clearToasts();
        if (container)
            runTask(runner().stopAll(), kPatienceMs);
    }

    ApiService &api() { return container->apiServiceProvider(); }
    AccountLists &lists() { return container->accountListsProvider(); }
    ForwardingLists &own() { return container->features().object<ForwardingLists>(); }
    LocalPortForwardingService &runner() { return container->features().object<LocalPortForwardingService>(); }
    // Asks the cloud on each call, unlike the state of own().portForwarding(), which is the app's
    // loaded list.
    QJsonArray cloudRules() { return runTask(api().getList("/port-forwarding")); }
};

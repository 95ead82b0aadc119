/*
 * Prepares the process and stores that a bench needs before it starts the app's executable.
 * Control first goes through the re-exec, which replaces the process, so work done before it would
 * be lost. The set-up of stores and display then fills this process's environment, and later steps
 * read it back: the dependencies take their preferences path from XDG_CONFIG_HOME, and the app's
 * environment starts as a copy of the whole. The set-up therefore has to run before either of
 * them.
 */
#include "signed_in_installation.h"

#include "cloud/api_service.h"
#include "cloud_process.h"
#include "features/account/vault_remembered_key.h"
#include "qtkeychain_secure_store.h"
#include "session/auth_notifier.h"
#include "storage/settings_file_preference_store.h"
#include "storage/storage_service.h"
#include "test_loop.h"
#include "vault/sodium_crypto_provider.h"
#include "vault/sodium_crypto_service.h"
#include "vault/vault_notifier.h"

#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace signed_in_installation {

void reexecUnderKeyring(int argc, char **argv)
{
    if (!qEnvironmentVariableIsEmpty("TARVEX_BENCH_KEYRING"))
        return;
    // Set before execv, which hands the environment on: the restarted bench finds it and returns
    // above instead of starting itself again without end.
    qputenv("TARVEX_BENCH_KEYRING", "1");
    std::vector<QByteArray> bytes{QByteArray(TARVEX_WITH_KEYRING)};
    for (int i = 0; i < argc; ++i)
        bytes.emplace_back(argv[i]);
    // Taken only once the list is full, since these pointers lead into the byte arrays, which must
    // outlive the execv call.
    std::vector<char *> pointers;
    for (QByteArray &argument : bytes)
        pointers.push_back(argument.data());
    // execv finds the end of the arguments by this null pointer.
    pointers.push_back(nullptr);
    ::execv(pointers[0], pointers.data());
    // Reached only when execv failed, as a successful call does not return.
    std::perror("cannot start the keyring");
    std::exit(1);
}

AppDependencies dependencies(const QString &apiUrl)
{
    AppDependencies result;
    result.apiUrl = apiUrl;
    result.preferences = std::make_unique<SettingsFilePreferenceStore>(qEnvironmentVariable("XDG_CONFIG_HOME")
                                                                       + QStringLiteral("/Tarvex/preferences.ini"));
    result.secureStore = std::make_unique<QtKeychainSecureStore>(QStringLiteral("Tarvex"));
    result.passwordHashLimits = PasswordHashLimits::interactive();
    return result;
}

void signUpWithRememberedVault(AppContainer &container, CloudProcess &cloud)
{
    AuthNotifier &auth = container.authProvider();
    runTask(auth.requestRegistrationCode("Restore", kEmail, kPassword));
    runTask(auth.registerAccount("Restore", kEmail, kPassword, cloud.waitForMailedCode(kEmail, QStringLiteral("registration code"))));
    SodiumCryptoService *crypto = runTask(container.sodiumCryptoProvider().get());
    CreatedVault vault = runTask(crypto->createVault(kPassword));
    runTask(container.apiServiceProvider().put(QStringLiteral("/auth/vault"), vault.payload.toJson()));
    // Unlocking comes before remembering, because the call below takes the key pair from the
    // vault's state.
    container.vaultProvider().unlock(std::move(vault.keyPair));
    if (!runTask(VaultRememberedKey::rememberAfterUnlock(container.storageServiceProvider(),
                                                         container.vaultProvider().state().keyPair, true, false)))
        throw std::runtime_error("the vault key was not remembered");
    runTask(auth.checkAuth());
}

QProcessEnvironment appEnvironment(const QString &apiUrl, const QString &traceRules)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString origin = QUrl(apiUrl).adjusted(QUrl::RemovePath).toString();
    environment.insert(QStringLiteral("TARVEX_API_URL"), apiUrl);
    environment.insert(QStringLiteral("TARVEX_WEB_APP_URL"), origin);
    environment.insert(QStringLiteral("TARVEX_GOOGLE_AUTH_URL"), origin);
    // Replaces the "offscreen" that the set-up put into the bench's own environment, so the app
    // opens real X windows.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), traceRules);
    environment.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{time process} %{message}"));
    return environment;
}

std::unique_ptr<QProcess, void (*)(QProcess *)> setUpStoresAndDisplay(const QString &home, const QString &display)
{
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/config")).toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const auto end = [](QProcess *xvfb) {
        xvfb->terminate();
        xvfb->waitForFinished(3000);
        delete xvfb;
    };
    // The deleter is not run for a null pointer, so the early return below is fine.
    std::unique_ptr<QProcess, void (*)(QProcess *)> xvfb(nullptr, end);
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        return xvfb;
    xvfb.reset(new QProcess);
    xvfb->start(QStringLiteral("Xvfb"), {display, QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x900x24"),
                                         QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    qputenv("DISPLAY", display.toLocal8Bit());
    // A fixed wait for the server to come up, as nothing here asks whether it accepts connections
    // yet.
    QThread::msleep(500);
    return xvfb;
}

qint64 median(QList<qint64> values)
{
    std::sort(values.begin(), values.end());
    // An even count gives the upper middle value: 1, 2, 3, 4 gives 3. Rounds recorded as -1 sort
    // to the front and count too.
    return values.isEmpty() ? -1 : values.at(values.size() / 2);
}

} // namespace signed_in_installation

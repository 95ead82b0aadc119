#include "core/secret_redaction.h"
#include "core/thread_pool_drain.h"
#include "core/startup_trace.h"
#include "config/app_config.h"
#include "app/app_container.h"
#include "app/client_launcher.h"
#include "app/root_window.h"
#include "features/database_workspace/process/database_workspace_entry.h"
#include "session/local_authentication.h"
#include "storage/settings_file_preference_store.h"
#include "ui/app_logo.h"
#include "ui/enter_presses_buttons.h"
#include "ui/focus_ring.h"
#include "ui/fitted_window.h"

#include "qtkeychain_secure_store.h"

#include <QApplication>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    // Runs before anything else: the launched program replaces this process.
    if (const std::optional<int> failed = runClientLauncher(argc, argv))
        return *failed;
    if (argc > 1 && qstrcmp(argv[1], "--version") == 0) {
        std::printf("Tarvex %s\n", qPrintable(AppConfig::version()));
        return 0;
    }
    redactLogMessages();
    // The database workspace is this executable too, without the signed-in app around it.
    if (argc > 1 && qstrcmp(argv[1], "--database-workspace") == 0)
        return runDatabaseWorkspace(argc, argv);
    QApplication app(argc, argv);
    const ThreadPoolDrain drain;
    qCDebug(lcStartupTrace) << "application made";
    QApplication::setApplicationName(QStringLiteral("Tarvex"));
    QApplication::setOrganizationName(QStringLiteral("Tarvex"));
    QApplication::setApplicationVersion(AppConfig::version());
    EnterPressesButtons enterPressesButtons;
    app.installEventFilter(&enterPressesButtons);
    FocusRing focusRing;
    app.installEventFilter(&focusRing);

    // One folder of our own in the user's config folder (~/.config/Tarvex), not the
    // organisation-then-application pair Qt would make of two equal names.
    const QString configDir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                              + QStringLiteral("/Tarvex");

    AppDependencies dependencies;
    dependencies.apiUrl = AppConfig::apiUrl();
    dependencies.preferences = std::make_unique<SettingsFilePreferenceStore>(configDir + QStringLiteral("/preferences.ini"));
    dependencies.secureStore = std::make_unique<QtKeychainSecureStore>(QStringLiteral("Tarvex"));
    // Desktop Linux offers no biometric or device-credential prompt: a remembered
    // vault key unlocks without one.
    dependencies.localAuthentication = std::make_unique<UnavailableLocalAuthentication>();
    AppContainer container(std::move(dependencies));
    qCDebug(lcStartupTrace) << "container made";

    RootWindow window(container, QApplication::arguments());
    showFitted(&window);
    // Drawn once the window is on its way to the screen: nothing shows it sooner.
    QTimer::singleShot(0, &window, [] { QApplication::setWindowIcon(appIcon()); });
    qCDebug(lcStartupTrace) << "window shown";
    return app.exec();
}

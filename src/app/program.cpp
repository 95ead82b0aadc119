#include "app/program.h"

#include "config/app_config.h"
#include "core/startup_trace.h"
#include "qtkeychain_secure_store.h"
#include "session/local_authentication.h"
#include "ui/app_logo.h"

#include <QApplication>
#include <QTimer>

namespace {

AppDependencies programDependencies(std::unique_ptr<PreferenceStore> preferences)
{
    AppDependencies dependencies;
    dependencies.apiUrl = AppConfig::apiUrl();
    dependencies.preferences = std::move(preferences);
    dependencies.secureStore = std::make_unique<QtKeychainSecureStore>(QStringLiteral("Tarvex"));
    // Desktop Linux offers no biometric or device-credential prompt: a remembered
    // vault key unlocks without one.
    dependencies.localAuthentication = std::make_unique<UnavailableLocalAuthentication>();
    return dependencies;
}

} // namespace

Program::Program(ProgramStart start)
    : _container(programDependencies(std::move(start.preferences))),
      _root(_container, std::move(start.start), start.arguments)
{
    qApp->installEventFilter(&_enterPressesButtons);
    qApp->installEventFilter(&_focusRing);
    qCDebug(lcStartupTrace) << "container and root window made";
    // Drawn after the first turn of the event loop, where the session check starts.
    QTimer::singleShot(0, &_root, [] { QApplication::setWindowIcon(appIcon()); });
}

bool Program::event(QEvent *event)
{
    if (event->type() != program_entry::kEndRequested)
        return QObject::event(event);
    _root.endWithoutAsking();
    return true;
}

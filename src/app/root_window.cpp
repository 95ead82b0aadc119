#include "app/root_window.h"

#include "app/app_container.h"
#include "app/screen_dependencies.h"
#include "core/async.h"
#include "core/errors.h"
#include "core/startup_trace.h"
#include "l10n/localization_scope.h"
#include "session/auth_notifier.h"
#include "settings/navigation.h"
#include "cloud/runtime_config_notifier.h"
#include "settings/settings_notifier.h"
#include "settings/theme_notifier.h"
#include "storage/preference_store.h"
#include "vault/vault_notifier.h"
#include "features/account/vault_remembered_key.h"
#include "features/home/home_screen.h"
#include "features/account/login_screen.h"
#include "features/account/reset_password_screen.h"
#include "features/account/session_restore_screen.h"
#include "features/account/vault_gate_screen.h"
#include "cloud/sentry_reporter.h"
#include "cloud/web_socket_service.h"
#include "ui/confirm_dialog.h"
#include "ui/font_warm_up.h"
#include "ui/install_theme.h"

#include <QApplication>
#include <QCloseEvent>
#include <QTimer>
#include <QStackedWidget>
#include <QUrl>
#include <QUrlQuery>

namespace {

// While the loading screen shows, the home screen's fonts are loaded ahead. Queued: the
// window's first showing takes the font list's lock.
void warmUpHomeFonts(QWidget *loading)
{
    QTimer::singleShot(0, loading, [loading] { warmUpFonts(loading, HomeScreen::firstPaintFonts(QApplication::font())); });
}

} // namespace

RootWindow::RootWindow(AppContainer &container, StartWindow start, const QStringList &arguments, QObject *parent)
    : QObject(parent), _window(std::move(start.window)), _container(container)
{
    if (start.placementFailure) {
        try {
            std::rethrow_exception(start.placementFailure);
        } catch (const std::exception &error) {
            _container.reporter().report(error, QStringLiteral("startup"), QStringLiteral("window.restorePlacement"));
        }
    }
    _placementSave = new QTimer(this);
    _placementSave->setSingleShot(true);
    _placementSave->setInterval(400);
    connect(_placementSave, &QTimer::timeout, this, &RootWindow::savePlacement);
    _window->installEventFilter(this);

    applyTheme();
    connect(&_container.themeProvider(), &Notifier::changed, this, &RootWindow::applyTheme);
    for (Notifier *watched : std::initializer_list<Notifier *>{&_container.authProvider(), &_container.vaultProvider()})
        connect(watched, &Notifier::changed, this, &RootWindow::scheduleBuild);

    queueMicrotask(this, [this] { _tasks.start(bootstrap(), QStringLiteral("startup"), QStringLiteral("app.bootstrap")); });
    subscribeToSocketEvents();
    checkResetToken(arguments);
    build();
    // The start window came with the loading screen, which the first build keeps.
    if (_screen == Screen::Loading)
        warmUpHomeFonts(screenWidget());
    followLocale(this, [this] { _window->setWindowTitle(title(_screen)); });
}

// The product name, and the screen's name while the user is signing in.
QString RootWindow::title(Screen screen)
{
    QString name;
    switch (screen) {
    case Screen::ResetPassword:
        name = l10n().resetPassword();
        break;
    case Screen::Login:
        name = l10n().signIn();
        break;
    case Screen::VaultCreate:
        name = l10n().createVault();
        break;
    case Screen::VaultUnlock:
        name = l10n().unlockVault();
        break;
    case Screen::Loading:
    case Screen::SessionRestoreFailed:
    case Screen::Home:
        break;
    }
    return name.isEmpty() ? l10n().appName() : QStringLiteral("%1 \u2014 %2").arg(l10n().appName(), name);
}

RootWindow::~RootWindow()
{
    _window->removeEventFilter(this);
}

// Theme, local settings, sidebar pin and runtime configuration, then the session.
// A failure of a local step skips the local steps after it but never the session
// step: without it the sign-in state would stay loading and the window would show
// the progress indicator for good.
QCoro::Task<> RootWindow::bootstrap()
{
    const TaskScope::Guard guard = _tasks.guard();
    AppContainer &container = _container;
    try {
        container.themeProvider().loadTheme();
        container.settingsProvider().loadLocal();
        container.sidebarPinnedProvider().load();
    } catch (const std::exception &error) {
        container.reporter().report(error, QStringLiteral("startup"), QStringLiteral("app.bootstrap"));
    }
    qCDebug(lcStartupTrace) << "local settings loaded";
    // The runtime configuration and the session restore ask the cloud at the same time
    // (neither needs the other); the screens wait for both.
    QCoro::Task<> configuration = container.runtimeConfigProvider().load();
    try {
        co_await container.authProvider().checkAuth();
    } catch (const std::exception &error) {
        container.reporter().report(error, QStringLiteral("startup"), QStringLiteral("app.bootstrap"));
    }
    qCDebug(lcStartupTrace) << "session checked";
    try {
        co_await std::move(configuration);
    } catch (const std::exception &error) {
        container.reporter().report(error, QStringLiteral("startup"), QStringLiteral("app.bootstrap"));
    }
    if (guard.cancelled())
        co_return;
    qCDebug(lcStartupTrace) << "runtime configuration loaded";
    _bootstrapped = true;
    scheduleBuild();
}

void RootWindow::subscribeToSocketEvents()
{
    WebSocketService &socket = _container.wsServiceProvider();
    connect(&socket, &WebSocketService::settingsChanged, this, [this](const QMap<QString, QString> &settings) {
        queueMicrotask(this, [this, settings] {
            try {
                _container.settingsProvider().applyPushed(settings);
            } catch (const std::exception &error) {
                _container.reporter().report(error, QStringLiteral("websocket"), QStringLiteral("settings.applyRemote"));
            }
        });
    });
    connect(&socket, &WebSocketService::maintenanceNoticeChanged, this, [this](const QJsonObject &notice) {
        _container.runtimeConfigProvider().applyMaintenanceNotice(notice);
    });
}

// A password-reset link opens the app with an address whose query holds
// "reset_token"; an empty one counts as none.
void RootWindow::checkResetToken(const QStringList &arguments)
{
    try {
        for (const QString &argument : arguments.mid(1)) {
            const QUrl address(argument, QUrl::StrictMode);
            if (!address.isValid() || address.scheme().isEmpty() || !address.hasQuery())
                continue;
            const QString token = QUrlQuery(address).queryItemValue(QStringLiteral("reset_token"), QUrl::FullyDecoded);
            if (!token.isEmpty()) {
                _resetToken = token;
                scheduleBuild();
                return;
            }
        }
    } catch (const std::exception &error) {
        _container.reporter().report(error, QStringLiteral("auth"), QStringLiteral("resetToken.parse"));
    }
}

void RootWindow::applyTheme()
{
    installTheme(_container.themeProvider().theme());
}

QWidget *RootWindow::screenWidget() const
{
    return static_cast<QStackedWidget *>(_window->centralWidget())->currentWidget();
}

RootWindow::Screen RootWindow::chooseScreen() const
{
    const AuthState &auth = _container.authProvider().state();
    // After the start-up sequence the sign-in screen is the worst case, even when the
    // session step failed before it could settle the sign-in state.
    if (auth.loading && !_bootstrapped)
        return Screen::Loading;
    if (_resetToken)
        return Screen::ResetPassword;
    if (!auth.token || !auth.user)
        return auth.restoreError ? Screen::SessionRestoreFailed : Screen::Login;
    if (!auth.user->vaultSetup && !auth.user->hasVaultData())
        return Screen::VaultCreate;
    if (!_container.vaultProvider().state().isUnlocked())
        return _vaultRestoring ? Screen::Loading : Screen::VaultUnlock;
    return Screen::Home;
}

// Changes are gathered and the screen chosen once per turn of the event loop, so a
// burst of state changes (a sign-in that publishes several) never tears down a
// screen whose operation is still running.
void RootWindow::scheduleBuild()
{
    if (_buildQueued)
        return;
    _buildQueued = true;
    queueMicrotask(this, [this] {
        _buildQueued = false;
        build();
    });
}

void RootWindow::build()
{
    const AuthState &auth = _container.authProvider().state();
    if (!auth.token || !auth.user)
        _vaultRestoreAttempted = false;
    // Started before the screen is chosen: with a remembered key the loading screen stays
    // until the vault is open, rather than the unlock screen showing for a moment.
    if (!_vaultRestoreAttempted && !auth.loading && auth.token && auth.user)
        _tasks.start(tryRestorePersistedVault(), QStringLiteral("vault"), QStringLiteral("vault.restorePersistedKey"));

    const Screen next = chooseScreen();
    auto *stack = static_cast<QStackedWidget *>(_window->centralWidget());
    // The start window comes with the loading screen.
    if (next == _screen && stack->count() > 0)
        return;
    _screen = next;
    QWidget *previous = stack->currentWidget();
    QWidget *screen = createScreen(next, stack);
    stack->addWidget(screen);
    stack->setCurrentWidget(screen);
    // The new screen takes the focus (and hands it to its first field), rather
    // than whatever control follows the old focus in the chain.
    screen->setFocus(Qt::OtherFocusReason);
    _window->setWindowTitle(title(next));
    // Pushed settings and maintenance notices reach the vault screens too; the home screen
    // starts the socket itself after its first paint.
    if ((next == Screen::VaultCreate || next == Screen::VaultUnlock) && auth.token)
        _container.wsServiceProvider().connect(*auth.token);
    qCDebug(lcStartupTrace) << "screen built" << int(next);
    if (previous) {
        stack->removeWidget(previous);
        previous->deleteLater();
    }
}

// Made inside the stack: a screen made apart and moved into the window would take the app's
// style sheet a second time, widget by widget.
QWidget *RootWindow::createScreen(Screen screen, QWidget *stack)
{
    switch (screen) {
    case Screen::Loading: {
        QWidget *page = makeLoadingScreen();
        warmUpHomeFonts(page);
        return page;
    }
    case Screen::ResetPassword: {
        auto *reset = new ResetPasswordScreen(_container.apiServiceProvider(), _resetToken.value_or(QString()));
        connect(reset, &ResetPasswordScreen::finished, this, [this] {
            _resetToken.reset();
            scheduleBuild();
        });
        return reset;
    }
    case Screen::SessionRestoreFailed:
        return new SessionRestoreScreen(_container.authProvider());
    case Screen::Login:
        return new LoginScreen(loginScreenDependencies(_container));
    case Screen::VaultCreate:
        return new VaultGateScreen(vaultGateDependencies(_container), vaultAccount(), VaultGateMode::Create);
    case Screen::VaultUnlock:
        return new VaultGateScreen(vaultGateDependencies(_container), vaultAccount(), VaultGateMode::Unlock);
    case Screen::Home:
        return new HomeScreen(homeScreenDependencies(_container), stack);
    }
    return new QWidget;
}

VaultGateAccount RootWindow::vaultAccount()
{
    AuthNotifier &auth = _container.authProvider();
    return {
        [&auth] { return auth.state().user; },
        [&auth] { return auth.checkAuth(); },
        [&auth] { return auth.resetVault(); },
        [&auth] { return auth.logout(); },
        &_tasks,
    };
}

QCoro::Task<> RootWindow::tryRestorePersistedVault()
{
    const AuthState &auth = _container.authProvider().state();
    if (_vaultRestoreAttempted || auth.loading || !auth.token || !auth.user)
        co_return;
    const User user = *auth.user;
    if (!(user.vaultSetup || user.hasVaultData()) || _container.vaultProvider().state().isUnlocked())
        co_return;
    // Set before the first wait: every build may start a restore, one runs per session.
    _vaultRestoreAttempted = true;
    if (!_container.storageServiceProvider().hasRememberedVaultKey())
        co_return;
    const TaskScope::Guard guard = _tasks.guard();
    _vaultRestoring = true;
    co_await VaultRememberedKey::restore({_container.authProvider(), _container.vaultProvider(), _container.storageServiceProvider(),
                                          _container.sodiumCryptoProvider(), _container.localAuthentication(),
                                          _container.reporter()},
                                         user, this);
    qCDebug(lcStartupTrace) << "remembered vault key tried";
    if (guard.cancelled())
        co_return;
    _vaultRestoring = false;
    // Opened or not, the screen follows (an unopened vault asks for its password).
    scheduleBuild();
}

void RootWindow::savePlacement()
{
    try {
        window_placement::save(*_window, _container.preferenceStore());
    } catch (const std::exception &error) {
        _container.reporter().report(error, QStringLiteral("app"), QStringLiteral("window.savePlacement"));
    }
}

bool RootWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != _window.get())
        return false;
    switch (event->type()) {
    case QEvent::Close:
        closeRequested(static_cast<QCloseEvent *>(event));
        // An ignored close stops here: the window's own handler would accept it.
        return !event->isAccepted();
    case QEvent::Move:
    case QEvent::Resize:
        // A move or resize is kept once it has rested, not at every step of a drag.
        if (_window->isVisible())
            _placementSave->start();
        return false;
    default:
        return false;
    }
}

void RootWindow::closeRequested(QCloseEvent *event)
{
    if (_shutDown) {
        if (_placementSave->isActive()) {
            _placementSave->stop();
            savePlacement();
        }
        event->accept();
        return;
    }
    // Closing the window and quitting the app both come here (Qt asks the windows
    // before it quits): the window closes, and the event loop ends, only after
    // the shutdown has run.
    event->ignore();
    if (_shuttingDown)
        return;
    QStringList live;
    for (const auto &listLive : _container.sessionHooks().liveWork)
        live << listLive();
    // A second close while the question is open answers it.
    if (live.isEmpty() || _closeQuestion) {
        if (_closeQuestion)
            _closeQuestion->close();
        detach(shutDown(), QStringLiteral("app"), QStringLiteral("app.shutDown"));
        return;
    }
    QStringList lines{l10n().closeAppLiveWork()};
    for (const QString &line : std::as_const(live))
        lines << QStringLiteral("• ") + line;
    _closeQuestion = makeConfirmDialog(_window.get(), lines.join(QLatin1Char('\n')), l10n().closeAnyway(), true);
    _closeQuestion->setObjectName(QStringLiteral("closeAppQuestion"));
    connect(_closeQuestion, &QDialog::accepted, this, [this] {
        if (!_shuttingDown)
            detach(shutDown(), QStringLiteral("app"), QStringLiteral("app.shutDown"));
    });
    _closeQuestion->open();
}

void RootWindow::endWithoutAsking()
{
    if (_closeQuestion)
        _closeQuestion->close();
    if (!_shuttingDown)
        detach(shutDown(), QStringLiteral("app"), QStringLiteral("app.shutDown"));
}

// The database workspace window, the remote desktop viewers and the local shells are
// ended together, each subsystem through its step in the session hooks (the shells
// through their channel); then the event connection closes and the window's own tasks
// get their time to end. A step that has not ended in the time limit is given up.
QCoro::Task<> RootWindow::shutDown()
{
    _shuttingDown = true;
    QPointer<RootWindow> self(this);
    const int limitMs = _shutdownLimitMs;
    TaskScope children;
    for (const auto &endProcesses : _container.sessionHooks().endChildProcesses)
        children.start(endProcesses(), QStringLiteral("app"), QStringLiteral("app.terminateChildWindows"));
    children.start(_container.localPtyServiceProvider().endAll(), QStringLiteral("app"),
                   QStringLiteral("app.endLocalShells"));
    const bool childrenEnded = co_await children.finish(limitMs);
    if (!self)
        co_return;
    if (!childrenEnded)
        _container.reporter().report(TimeoutError(QStringLiteral("Child processes did not end in time.")),
                                     QStringLiteral("app"), QStringLiteral("app.terminateChildWindows"));
    _container.wsServiceProvider().disconnect();
    _tasks.cancel();
    const bool tasksEnded = co_await _tasks.finish(limitMs);
    if (!self)
        co_return;
    if (!tasksEnded)
        _container.reporter().report(TimeoutError(QStringLiteral("Start-up tasks did not end in time.")),
                                     QStringLiteral("app"), QStringLiteral("app.shutDown"));
    _shutDown = true;
    // Queued: when nothing had to be waited for, this still runs inside closeEvent,
    // where Qt ignores a second close.
    queueMicrotask(this, [this] { _window->close(); });
}

#pragma once

#include "core/task_scope.h"

#include <QDialog>
#include <QMainWindow>
#include <QPointer>
#include <optional>
#include <qcoro/qcorotask.h>

class AppContainer;
struct VaultGateAccount;

// The main window: runs the start-up order, chooses the screen from the sign-in and
// vault state, restores a remembered vault key, and ends the child processes and the
// event connection before it closes. Quitting the app closes it first, so the event
// loop ends only after that.
class QTimer;

class RootWindow : public QMainWindow {
    Q_OBJECT
public:
    enum class Screen { Loading, ResetPassword, SessionRestoreFailed, Login, VaultCreate, VaultUnlock, Home };
    // How long closing waits for the child processes and for the window's own tasks.
    static constexpr int kShutdownLimitMs = 5000;
    static constexpr QSize kMinimumSize{640, 480};
    // The first size, made smaller where the screen is.
    static constexpr QSize kDefaultSize{1280, 800};
    // The window's size, place and state as it last was (base64 of saveGeometry).
    static inline const QString kPlacementKey = QStringLiteral("trvx-window-placement");

    // arguments: the command line; an address among them may carry "reset_token".
    RootWindow(AppContainer &container, const QStringList &arguments, QWidget *parent = nullptr);
    ~RootWindow() override;

    Screen screen() const { return _screen; }
    // The window title on a screen: "Tarvex — Sign In".
    static QString title(Screen screen);
    QWidget *screenWidget() const;
    // The start-up sequence has run to its end (or failed) and the session step is over.
    bool bootstrapped() const { return _bootstrapped; }
    void setShutdownLimitMs(int limitMs) { _shutdownLimitMs = limitMs; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<> bootstrap();
    void subscribeToSocketEvents();
    void checkResetToken(const QStringList &arguments);
    void applyTheme();
    Screen chooseScreen() const;
    void scheduleBuild();
    void build();
    QWidget *createScreen(Screen screen, QWidget *stack);
    VaultGateAccount vaultAccount();
    QCoro::Task<> tryRestorePersistedVault();
    QCoro::Task<> shutDown();
    void restorePlacement();
    void savePlacement();

    AppContainer &_container;
    Screen _screen = Screen::Loading;
    std::optional<QString> _resetToken;
    bool _vaultRestoreAttempted = false;
    // A remembered vault key is being read and opened: the loading screen stays meanwhile.
    bool _vaultRestoring = false;
    bool _buildQueued = false;
    bool _bootstrapped = false;
    bool _shuttingDown = false;
    // Open while the user is asked whether to end the sessions, transfers and forwards.
    QPointer<QDialog> _closeQuestion;
    bool _shutDown = false;
    int _shutdownLimitMs = kShutdownLimitMs;
    // A move or resize is kept once it has rested, not at every step of a drag.
    QTimer *_placementSave = nullptr;
    // Last: its tasks see the window gone before any other member goes.
    TaskScope _tasks;
};

#pragma once

#include "core/task_scope.h"
#include "ui/start_window.h"

#include <QDialog>
#include <QMainWindow>
#include <QPointer>
#include <optional>
#include <qcoro/qcorotask.h>

class AppContainer;
class QTimer;
struct VaultGateAccount;

// Runs the main window it is given (the start-up executable made and showed it): runs the
// start-up order, chooses the screen from the sign-in and vault state, restores a
// remembered vault key, and ends the child processes and the event connection before the
// window closes. Quitting the app closes the window first, so the event loop ends only
// after that. It owns the window: the screens go with it, before the container.
class RootWindow : public QObject {
    Q_OBJECT
public:
    enum class Screen { Loading, ResetPassword, SessionRestoreFailed, Login, VaultCreate, VaultUnlock, Home };
    // How long closing waits for the child processes and for the window's own tasks.
    static constexpr int kShutdownLimitMs = 5000;

    // start: made by makeStartWindow; arguments: the command line, where an address may
    // carry "reset_token".
    RootWindow(AppContainer &container, StartWindow start, const QStringList &arguments, QObject *parent = nullptr);
    ~RootWindow() override;

    QMainWindow &window() const { return *_window; }

    Screen screen() const { return _screen; }
    // The window title on a screen: "Tarvex — Sign In".
    static QString title(Screen screen);
    QWidget *screenWidget() const;
    // The start-up sequence has run to its end (or failed) and the session step is over.
    bool bootstrapped() const { return _bootstrapped; }
    void setShutdownLimitMs(int limitMs) { _shutdownLimitMs = limitMs; }
    // Ends the app as closing the window does, but without asking about the sessions,
    // transfers and forwards it ends (the process was told to end: nobody may answer).
    void endWithoutAsking();

protected:
    // The window's close, move and resize.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void closeRequested(QCloseEvent *event);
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
    void savePlacement();

    // First: the screens in it go after every other member.
    std::unique_ptr<QMainWindow> _window;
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

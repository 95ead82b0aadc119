#pragma once

#include "core/task_scope.h"
#include "features/terminal/multiplexer_sessions.h"

#include <QToolButton>
#include <functional>

class BusySpinner;
class LogService;
class SshTerminalConnection;

// The terminal toolbar's "TMUX" button: a menu of the connected host's tmux sessions
// from a fresh listing each time; choosing one attaches the terminal to it (the old
// remote shell is closed), its delete button kills it after a confirmation. Enabled
// while the connection is up; a spinner stands in for the icon while it works.
class TmuxSessionsButton : public QToolButton {
    Q_OBJECT
public:
    TmuxSessionsButton(MultiplexerSessions &sessions, SshTerminalConnection &connection, LogService &log,
                       std::function<void()> clearTerminal, QWidget *parent = nullptr);

    // Follows the connection's state.
    void refresh();
    bool busy() const { return _busy; }

private:
    QCoro::Task<> showMenu();
    QCoro::Task<> attach(TmuxSessionInfo session);
    QCoro::Task<> kill(TmuxSessionInfo session);
    void setBusy(bool busy);
    bool ready() const;
    QVariantMap reportContext() const;

    MultiplexerSessions &_sessions;
    SshTerminalConnection &_connection;
    LogService &_log;
    std::function<void()> _clearTerminal;
    BusySpinner *_spinner;
    bool _busy = false;
    TaskScope _tasks;
};

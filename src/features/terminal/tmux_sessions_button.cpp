/*
 * Runs each click as a coroutine in _tasks: it lists the host's sessions, shows them as menu rows
 * and hands the chosen one to attach() or kill(). The choice travels as a prefixed string key and
 * is looked up in the same list that filled the menu. _busy covers the remote calls but not the
 * open menu or the delete question. Since the connection can drop during a wait, attach() and
 * kill() fetch the client themselves instead of getting it from showMenu().
 */
#include "features/terminal/tmux_sessions_button.h"

#include "core/error_sink.h"
#include "l10n/localization_scope.h"
#include "cloud/log_service.h"
#include "ssh/ssh_channel.h"
#include "features/terminal/ssh_terminal_connection.h"
#include "ui/busy_spinner.h"
#include "ui/line_icons.h"
#include "ui/confirm_dialog.h"
#include "features/terminal/toolbar_menu.h"
#include "l10n/failure_text.h"

#include <algorithm>

namespace {

const QString kTmuxArea = QStringLiteral("terminal");
// Put before the session name, so that one menu answer carries both the action and its target,
// such as "attach:main" or "delete:main".
const QString kAttach = QStringLiteral("attach:");
const QString kDelete = QStringLiteral("delete:");

} // namespace

TmuxSessionsButton::TmuxSessionsButton(MultiplexerSessions &sessions, SshTerminalConnection &connection,
                                       LogService &log, std::function<void()> clearTerminal, QWidget *parent)
    : QToolButton(parent),
      _sessions(sessions),
      _connection(connection),
      _log(log),
      _clearTerminal(std::move(clearTerminal)),
      _spinner(new BusySpinner(12, this))
{
    setObjectName(QStringLiteral("tmuxSessionsButton"));
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setText(QStringLiteral("TMUX"));
    _spinner->hide();
    connect(this, &QToolButton::clicked, this, [this] {
        _tasks.start(showMenu(), kTmuxArea, QStringLiteral("terminal.showTmuxSessionsMenu"));
    });
    refresh();
}

// The status alone is not enough: the client is passed on to the session calls, so it has to exist
// too.
bool TmuxSessionsButton::ready() const
{
    return _connection.status() == SshTerminalConnection::Status::Connected && _connection.client();
}

void TmuxSessionsButton::refresh()
{
    const bool enabled = ready();
    // Stays enabled while busy; showMenu() is what turns away a click during a remote call.
    setEnabled(enabled);
    setToolTip(enabled ? l10n().tmuxSessionsTooltip() : l10n().tmuxSessionsAfterConnect());
    const QColor muted = palette().color(QPalette::PlaceholderText);
    setIcon(_busy ? QIcon() : lineIcon(LineIcon::List, muted, 14));
    _spinner->setColor(muted);
    // The spinner is in no layout, so it is centred by hand from the current height: 12 px in a 28
    // px button gives y = 8.
    _spinner->move(6, (height() - _spinner->height()) / 2);
    _spinner->setVisible(_busy);
}

void TmuxSessionsButton::setBusy(bool busy)
{
    _busy = busy;
    refresh();
}

QVariantMap TmuxSessionsButton::reportContext() const
{
    return {{QStringLiteral("host_id"), _connection.tab().host.id}};
}

QCoro::Task<> TmuxSessionsButton::showMenu()
{
    if (_busy || !ready())
        co_return;
    const TaskScope::Guard guard = _tasks.guard();
    setBusy(true);
    QList<TmuxSessionInfo> sessions;
    std::optional<QString> failure;
    try {
        sessions = co_await guard(_sessions.list(_connection.client(), _connection.tab().host.remoteOs));
    } catch (const std::exception &error) {
        // Checked first, since the report below reads the connection and a cancelled task should
        // leave the button alone.
        if (guard.cancelled())
            co_return;
        reportFailure(error, kTmuxArea, QStringLiteral("terminal.loadTmuxSessions"), reportContext());
        failure = failureText(error);
    }
    // Reached after success and failure alike, so the spinner is gone before the menu waits for
    // the user.
    setBusy(false);

    QList<ToolbarMenuEntry> entries;
    if (failure) {
        // A failed or empty listing still opens the menu, with a single disabled row that cannot
        // be chosen.
        entries.append(ToolbarMenuEntry::note(*failure));
    } else if (sessions.isEmpty()) {
        entries.append(ToolbarMenuEntry::note(l10n().noTmuxSessions()));
    } else {
        for (const TmuxSessionInfo &session : sessions)
            entries.append(ToolbarMenuEntry{kAttach + session.name, session.name, session.subtitle(), true, false,
                                            kDelete + session.name, l10n().deleteSession()});
    }
    const std::optional<QString> chosen = co_await guard(chooseFromToolbarMenu(this, entries, 240, 420));
    if (!chosen)
        co_return;
    // Only the leading prefix counts: "attach:delete:x" attaches to the session "delete:x".
    // Whatever does not start with kAttach is a delete key.
    const bool attaching = chosen->startsWith(kAttach);
    const QString name = chosen->mid(attaching ? kAttach.size() : kDelete.size());
    const auto found = std::find_if(sessions.begin(), sessions.end(),
                                    [&name](const TmuxSessionInfo &session) { return session.name == name; });
    if (found == sessions.end())
        co_return;
    if (attaching)
        co_await guard(attach(*found));
    else
        co_await guard(kill(*found));
}

// The session is taken by value, so the coroutine keeps its own copy across its waits.
QCoro::Task<> TmuxSessionsButton::attach(TmuxSessionInfo session)
{
    SshClient *client = _connection.client();
    if (!client)
        co_return;
    const TaskScope::Guard guard = _tasks.guard();
    setBusy(true);
    try {
        // Awaited without guard(), unlike the other calls, so that a channel opened for a
        // cancelled task still arrives here and can be closed instead of being left open.
        SshChannel *channel = co_await _sessions.attach(client, session, _connection.tab().host.remoteOs,
                                                        _connection.columns(), _connection.rows());
        if (guard.cancelled()) {
            channel->close();
            co_return;
        }
        // Cleared before the swap, so the old shell's screen is gone when the new channel takes
        // over and none of the session's output is wiped.
        _clearTerminal();
        _connection.replaceChannel(channel);
    } catch (const std::exception &error) {
        if (guard.cancelled())
            co_return;
        reportFailure(error, kTmuxArea, QStringLiteral("terminal.attachTmuxSession"), reportContext());
        _log.error(QStringLiteral("[SSH] tmux attach failed"), QString::fromUtf8(error.what()));
    }
    setBusy(false);
}

// Asks first, then deletes. No list needs updating afterwards, because the next click fetches a
// new one.
QCoro::Task<> TmuxSessionsButton::kill(TmuxSessionInfo session)
{
    const TaskScope::Guard guard = _tasks.guard();
    const bool confirmed = co_await guard(askConfirm(this, l10n().deleteTmuxSessionQuestion(session.name), l10n().delete_()));
    // Read after the question, which may stay open long enough for the connection to go.
    SshClient *client = _connection.client();
    if (!confirmed || !client)
        co_return;
    setBusy(true);
    try {
        co_await guard(_sessions.kill(client, session, _connection.tab().host.remoteOs));
    } catch (const std::exception &error) {
        if (guard.cancelled())
            co_return;
        reportFailure(error, kTmuxArea, QStringLiteral("terminal.deleteTmuxSession"), reportContext());
        _log.error(QStringLiteral("[SSH] tmux delete failed"), QString::fromUtf8(error.what()));
    }
    setBusy(false);
}

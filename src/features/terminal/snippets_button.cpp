/*
 * Runs a saved snippet in the tab's terminal from a toolbar button. A click starts a coroutine
 * that shows the menu and passes the chosen snippet to run, which waits for the runner's outcome
 * and then writes its bytes, tells why the run was refused, or does nothing after a declined
 * question. The enabled state is a snapshot taken in refresh, so the owner must call that whenever
 * the connection's state changes.
 */
#include "features/terminal/snippets_button.h"

#include "l10n/localization_scope.h"
#include "settings/settings_notifier.h"
#include "inventory/snippets_notifier.h"
#include "features/terminal/ssh_terminal_connection.h"
#include "ui/app_toast.h"
#include "ui/line_icons.h"
#include "ui/confirm_dialog.h"
#include "features/terminal/snippet_menu.h"

namespace {

const QString kSnippetsArea = QStringLiteral("terminal");

} // namespace

SnippetsButton::SnippetsButton(Dependencies dependencies, QWidget *parent)
    : QToolButton(parent), _d(std::move(dependencies))
{
    setObjectName(QStringLiteral("snippetsButton"));
    setAutoRaise(true);
    // Keeps the button out of the Tab order, so the keyboard focus stays with the terminal.
    setFocusPolicy(Qt::NoFocus);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(this, &QToolButton::clicked, this,
            [this] { _tasks.start(showMenu(), kSnippetsArea, QStringLiteral("terminal.showSnippetsMenu")); });
    refresh();
}

void SnippetsButton::refresh()
{
    // client() is null once the SSH connection is down, even while the status still reads
    // Connected, so both are asked.
    const bool enabled = _d.connection.status() == SshTerminalConnection::Status::Connected && _d.connection.client();
    setEnabled(enabled);
    setText(l10n().snippets());
    setToolTip(enabled ? l10n().snippets() : l10n().snippetsAvailableAfterSshConnects());
    setIcon(lineIcon(LineIcon::Code, palette().color(QPalette::PlaceholderText), 14));
}

QCoro::Task<> SnippetsButton::showMenu()
{
    if (!isEnabled())
        co_return;
    const TaskScope::Guard guard = _tasks.guard();
    const std::optional<Snippet> chosen =
        co_await guard(chooseSnippet(this, SnippetRunner::forMenu(_d.snippets.state(), _d.connection.tab().host)));
    if (!chosen)
        co_return;
    co_await run(*chosen);
}

QCoro::Task<> SnippetsButton::run(Snippet snippet)
{
    const TaskScope::Guard guard = _tasks.guard();
    const SshTerminalConnection &connection = _d.connection;
    const SnippetRunner::Confirm confirm = [this](const Snippet &asked) {
        return askConfirm(this, l10n().confirmRunSnippet(asked.name), l10n().runSnippet());
    };
    const SnippetRunner::Outcome outcome =
        co_await guard(_d.runner.run(snippet, connection.tab().host, connection.tab().sessionId, confirm));
    using Kind = SnippetRunner::Outcome::Kind;
    // Read after the wait, so a toast follows the settings as they are now and not as they were at
    // the click.
    const SettingsMap settings = _d.settings.state();
    switch (outcome.kind) {
    case Kind::NotAllowed:
        AppToast::error(this, settings, l10n().snippetsNotAllowedSharedHost());
        break;
    case Kind::Unavailable:
        AppToast::error(this, settings, l10n().snippetCommandUnavailable());
        break;
    case Kind::Blocked:
        _d.showBlocked(outcome.blocked->matched);
        break;
    case Kind::Ready:
        // Checked by the runner: not the typed-input path, not the transcript.
        _d.connection.writeChecked(outcome.bytes);
        _d.focusTerminal();
        break;
    case Kind::Declined:
        break;
    }
}

/*
 * Shows one SSH tab: a toolbar, a body that switches between waiting, error and terminal pages, a
 * bar for an ended session, and the assistant beside or over the terminal. The constructor makes
 * the connection and registers the tab, while build starts the connection and makes the widgets,
 * at once or when a deferred view is first shown or needed. Changes of connection, tab and
 * language lead to render, which works out the page from the present state. Typed text and text
 * from the registries pass allowInput, whose filter also learns from the output and the screen.
 */
#include "features/terminal/ssh_terminal_view.h"

#include "l10n/localization_scope.h"
#include "settings/settings_notifier.h"
#include "features/terminal/tabs_notifier.h"
#include "core/async.h"
#include "cloud/log_service.h"
#include "features/terminal/ssh_terminal_connection.h"
#include "features/terminal/terminal_services.h"
#include "features/terminal/terminal_session.h"
#include "ui/line_icons.h"
#include "features/terminal/command_prohibited_dialog.h"
#include "ui/confirm_dialog.h"
#include "host_keys/host_key_dialog.h"
#include "host_keys/login_prompt_dialog.h"
#include "features/terminal/terminal_settings_dialog.h"
#include "features/terminal/assistant_sheet.h"
#include "features/terminal/assistant_slot.h"
#include "core/secret_redaction.h"
#include "features/terminal/snippets_button.h"
#include "features/terminal/terminal_setup.h"
#include "features/terminal/terminal_header_row.h"
#include "features/terminal/terminal_widget.h"
#include "features/terminal/tmux_sessions_button.h"
#include "ui/plain_label.h"
#include "core/failure_kind.h"

#include <QDialog>
#include <QJsonArray>
#include <qcoro/qcorotimer.h>
#include <algorithm>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The values are indexes into the stacked body, so they must follow the order in which build adds
// the pages.
enum Page { Waiting, CredentialsError, ConnectionError, Terminal };

// The side layout needs this much width (and no less than the height).
constexpr int kSideLayoutMinWidth = 860;
constexpr int kAssistantMinWidth = 320;
// The terminal's part of the width in the side layout, before placeAssistant applies the minimum
// widths.
constexpr double kTerminalShare = 0.7;

// Plain text is set because QLabel otherwise guesses the format, and a host label or a server's
// error text containing tags would be shown as rich text.
QLabel *plainTextLabel(const QString &text = {})
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

QLabel *boldLabel()
{
    QLabel *label = plainTextLabel();
    QFont font = label->font();
    font.setPixelSize(16);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

// A centred column at most 460 wide.
QWidget *centredColumn(QVBoxLayout *&column)
{
    // The stretches of 1, 4 and 1 centre the column sideways. The stretch put into the column
    // first needs another one at its end, added by the caller, to centre the content vertically.
    auto *page = new QWidget;
    auto *outer = new QHBoxLayout(page);
    outer->addStretch(1);
    auto *inner = new QWidget;
    inner->setMaximumWidth(460);
    column = new QVBoxLayout(inner);
    column->setSpacing(12);
    column->addStretch(1);
    outer->addWidget(inner, 4);
    outer->addStretch(1);
    return page;
}

// Only a Windows host's agent ever asks: its multiplexer is installed after a yes.
QCoro::Task<bool> askInstall(QPointer<QWidget> owner)
{
    // The connection may ask after the view has gone; the answer is then no and no dialog is
    // opened.
    if (!owner)
        co_return false;
    const bool agreed = co_await askConfirm(owner, l10n().installMultiplexerQuestion(), l10n().install(), false);
    co_return agreed;
}

} // namespace

// Makes the connection but does not start it; build does that. The filter's callback reads
// _connection, which is assigned only in the body, so the filter cannot be used for input before
// then.
SshTerminalView::SshTerminalView(const TerminalTab &tab, const TerminalViewDependencies &dependencies, Actions actions,
                                 QWidget *parent)
    : QWidget(parent),
      _tab(tab),
      _d(dependencies),
      _actions(std::move(actions)),
      _filter(_d.terminal.contexts, _d.terminal.audit, tab.tabId, tab.host,
              [this] { return TerminalScreenReader::cursorLine(_connection->session()); })
{
    setObjectName(QStringLiteral("sshTerminalView"));
    _filter.setSessionId(tab.sessionId);
    const TerminalSettings settings = _d.settings.state();
    SshTerminalConnection::Hooks hooks;
    hooks.allowInput = [this](const QByteArray &bytes) { return allowInput(bytes); };
    hooks.recordOutput = [this](const QString &text) {
        // These three read the raw text before the session gets the same bytes. The filter looks
        // at the screen separately, through noteScreen, once the bytes have been drawn.
        _filter.noteOutput(text);
        _shellModes.feed(text);
        _d.terminal.contexts.recordOutput(_tab.tabId, text);
    };
    // Captures the audit service and not the view: the connection is a child object and sends its
    // closing record from its own destructor, when the view's members are already gone.
    hooks.audit = [audit = &_d.terminal.audit](const Host &host, const QString &type, const QString &message,
                                               const QVariantMap &metadata, const QString &status) {
        detach(audit->record(host, type, message, QJsonObject::fromVariantMap(metadata), status),
               QStringLiteral("terminal"), QStringLiteral("terminal.runtimeAudit"));
    };
    SshTerminalConnection::Dependencies connection{_d.knownHosts, hostKeyDialogPrompter(this), &_d.log, hooks,
                                                   terminalScrollbackSetting(settings)};
    connection.agent = &_d.terminal.agent;
    connection.useMultiplexer = _d.useMultiplexer;
    // The pointer turns null with the view, which askInstall checks before it opens its dialog.
    connection.askInstall = [owner = QPointer<QWidget>(this)] { return askInstall(owner); };
    connection.loginPrompter = loginDialogPrompter(this);
    _connection = new SshTerminalConnection(tab, std::move(connection), this);
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(0);

    // Harmless before build, since render returns while there is no body.
    connect(_connection, &SshTerminalConnection::stateChanged, this, &SshTerminalView::render);
    // After the session's own connection: the screen holds the output by now.
    connect(_connection, &TerminalTransport::output, this, [this] { _filter.noteScreen(); });
    connect(&_d.settings, &Notifier::changed, this, &SshTerminalView::applyAppearance);
    followLocale(this, [this] { render(); });
    // Done even for a deferred view, so that shortcuts and the assistant can reach its terminal
    // and have it built on demand.
    registerTab();
    if (!_actions.deferred)
        build();
}

// The connection and the widgets: at once, or for a deferred view when it is first shown
// or asked for. From then on the session keeps every byte, shown or not.
void SshTerminalView::build()
{
    // _body marks the view as built, so the many callers may call this freely. State changes sent
    // by start below find it still null and are skipped; the render at the end catches up with
    // them.
    if (_body)
        return;
    // The connection first: its login runs on the SSH thread while the widgets are made (the
    // session keeps what arrives; the shell opens at the size the terminal has by then).
    _connection->start();
    QWidget *toolbar = buildToolbar();
    _layout->addWidget(toolbar);
    _banner = new QLabel;
    _banner->setObjectName(QStringLiteral("sharedHostBanner"));
    _banner->setText(l10n().sharedHostAudited());
    _banner->setStyleSheet(QStringLiteral("QLabel { background: rgba(99, 102, 241, 30); padding: 6px 12px; }"));
    _layout->addWidget(_banner);

    _body = new QStackedWidget;
    _body->addWidget(buildWaitingPanel());
    _body->addWidget(buildCredentialsErrorPanel());
    _body->addWidget(buildConnectionErrorPanel());
    // Read here rather than kept from the constructor, as a deferred view may be built long after
    // the settings have changed.
    const TerminalSettings settings = _d.settings.state();
    _terminal = new TerminalWidget(TerminalConfiguration::fromSettings(settings));
    _terminal->attach(&_connection->session());
    AssistantPanelRequest assistant{_tab.tabId, [this](const QString &command) { return insertAssistantCommand(command); },
                                    [this](QString slashCommand, QStringList commands) {
                                        return runDiagnostics(std::move(slashCommand), std::move(commands));
                                    }};
    _assistant = new AssistantSlot(_d.terminal.assistantPanel, std::move(assistant));
    _split = new QSplitter;
    // Without this, dragging the handle could shrink the terminal or the assistant to nothing.
    _split->setChildrenCollapsible(false);
    _split->setHandleWidth(6);
    _split->addWidget(_terminal);
    _split->addWidget(_assistant);
    _body->addWidget(_split);
    _layout->addWidget(_body, 1);
    _endedBar = buildEndedBar();
    _layout->addWidget(_endedBar);
    // A layout shows the children it gets in a shown widget only on the next turn.
    if (isVisible())
        for (QWidget *child : {toolbar, static_cast<QWidget *>(_banner), static_cast<QWidget *>(_body)})
            child->show();
    // Settings changes that came before the terminal existed were ignored by applyAppearance, so
    // it is called once here.
    applyAppearance();
    render();
}

void SshTerminalView::showEvent(QShowEvent *event)
{
    // Builds a deferred view on its first show; on later shows this returns at once.
    build();
    QWidget::showEvent(event);
}

SshTerminalView::~SshTerminalView()
{
    // The registered callbacks capture this view, so they go first.
    unregisterTab();
    // The session belongs to the connection, which may be destroyed before the terminal widget, so
    // the widget lets go of it here while both exist.
    if (_terminal)
        _terminal->detach();
}

// The shortcuts, the assistant and other parts of the app reach this tab's terminal
// through the registries, by tab id and by backend session id.
void SshTerminalView::registerTab()
{
    // Unregistered before the view goes; a deferred view is made for them.
    _d.terminal.commands.registerActions(
        _tab.tabId,
        [this] {
            build();
            _terminal->clear();
        },
        [this](int lines) {
            build();
            _terminal->scrollLines(lines);
        },
        [this](int lines) {
            build();
            _terminal->scrollLines(-lines);
        });
    // Uses write and not writeChecked, so this text is filtered as if it had been typed. It does
    // not build the view: without a channel the connection drops the text.
    _d.terminal.commands.registerInput(_tab.tabId, [this](const QString &text) { _connection->write(text.toUtf8()); });
    registerSessionWriter(true);
}

void SshTerminalView::unregisterTab()
{
    _d.terminal.commands.unregister(_tab.tabId);
    registerSessionWriter(false);
}

// Text for the tab's backend session takes the typed-input path too.
void SshTerminalView::registerSessionWriter(bool on)
{
    // A tab without a backend session has no key to register under.
    if (!_tab.sessionId)
        return;
    if (on)
        _d.terminal.inputs.registerWriter(*_tab.sessionId, [this](const QString &text) { _connection->write(text.toUtf8()); });
    else
        _d.terminal.inputs.unregister(*_tab.sessionId);
}

// Puts a suggested command on the prompt and returns the text it really inserted, which may be
// less than was asked for; an empty result means there was nothing to insert.
QString SshTerminalView::insertAssistantCommand(const QString &command)
{
    QStringList lines = command.split(QLatin1Char('\n'));
    // Removes the prompt sign that examples often carry, line by line: "$ cd /tmp" becomes "cd
    // /tmp", while "$HOME/run" has no space after the sign and stays as it is.
    for (QString &line : lines)
        if (line.startsWith(QLatin1String("$ ")))
            line.remove(0, 2);
    QString text = lines.join(QLatin1Char('\n'));
    if (text.trimmed().isEmpty())
        return {};
    // Without bracketed paste the shell would run each line at its line break, so only the first
    // is kept: "cd /tmp" and "ls" on two lines insert just "cd /tmp". With bracketed paste the
    // shell takes both as one text to edit.
    if (lines.size() > 1 && !_shellModes.bracketedPaste())
        text = lines.first();
    build();
    _terminal->setFocus();
    _terminal->paste(text);
    return text;
}

// Tells why a command must not be sent now, or nothing when the shell seems ready for one.
// runDiagnostics asks this before its first command and again before each one.
std::optional<FailureKind> SshTerminalView::notAtPromptReason() const
{
    if (_connection->status() != SshTerminalConnection::Status::Connected)
        return FailureKind::TerminalNotConnected;
    TerminalSession &session = _connection->session();
    // All four must hold: no full-screen program on the alternate screen, no half-typed line that
    // a command would be added to, no question for a secret that would swallow it, and shell marks
    // that do not speak against a prompt.
    const bool atPrompt = !session.emulator().modes().alt_screen && _filter.pendingLine().isEmpty()
                          && !TerminalInputFilter::isSecretPrompt(_d.terminal.contexts.pendingOutput(_tab.tabId))
                          && _shellModes.atPromptByMarks();
    return atPrompt ? std::nullopt : std::optional(FailureKind::AiTerminalNotAtPrompt);
}

void SshTerminalView::auditDiagnostic(const QString &type, const QString &message, QJsonObject metadata,
                                      const QString &status)
{
    // Works on its own copy, since the metadata comes by value. Strings and arrays are redacted
    // and other values pass unchanged; array items are read as strings, so a number in an array
    // would turn into an empty string.
    for (auto it = metadata.begin(); it != metadata.end(); ++it) {
        if (it->isString())
            *it = redactSecrets(it->toString());
        else if (it->isArray()) {
            QJsonArray redacted;
            for (const QJsonValue &item : it->toArray())
                redacted.append(redactSecrets(item.toString()));
            *it = redacted;
        }
    }
    detach(_d.terminal.audit.record(_tab.host, type, message, metadata, status), QStringLiteral("terminal"),
           QStringLiteral("terminal.runtimeAudit"));
}

// Sends the commands one at a time and returns the recent output, redacted. The arguments are
// taken by value because the coroutine outlives the call. A blocked or interrupted run is still
// recorded as completed, with its own status and the commands sent so far, before the failure is
// thrown.
QCoro::Task<QString> SshTerminalView::runDiagnostics(QString slashCommand, QStringList commands)
{
    const TaskScope::Guard guard = _tasks.guard();
    // Thrown before the started record is written, so a run that never began leaves no audit
    // entry.
    if (const std::optional<FailureKind> reason = notAtPromptReason())
        throw AppError(*reason, *reason == FailureKind::TerminalNotConnected ? QStringLiteral("Terminal is not connected.")
                                                                             : QStringLiteral("The terminal is not at a shell prompt."));
    const QJsonObject started{{QStringLiteral("session_id"), _tab.sessionId.value_or(QString())},
                              {QStringLiteral("slash_command"), slashCommand},
                              {QStringLiteral("commands"), QJsonArray::fromStringList(commands)}};
    auditDiagnostic(QStringLiteral("ai_diagnostic_started"),
                    QStringLiteral("AI diagnostic workflow started: ") + slashCommand, started, QStringLiteral("info"));
    QStringList sent;
    std::optional<AppError> failure;
    QString status = QStringLiteral("success");
    for (const QString &command : std::as_const(commands)) {
        // Asked again each time, because the command before may have opened a pager or a password
        // question, and the next one would be typed into it.
        if (notAtPromptReason()) {
            failure = AppError(FailureKind::AiDiagnosticInterrupted, QStringLiteral("The shell left its prompt during the diagnostics."));
            status = QStringLiteral("failed");
            break;
        }
        const QByteArray bytes = (command + QLatin1Char('\n')).toUtf8();
        // The filter is called here and the bytes then go past it. write would drop a refused
        // command without saying so, and calling it after this check would filter the command
        // twice.
        if (!allowInput(bytes)) {
            failure = AppError(FailureKind::AiDiagnosticCommandBlocked, QStringLiteral("The host blocked ") + command, {command});
            status = QStringLiteral("blocked");
            break;
        }
        _connection->writeChecked(bytes);
        sent << command;
        // Gives the command time to print and the prompt time to return before the next check.
        // Three commands take at least 3 x 650 ms plus the final 3 s, so 4.95 s.
        co_await QCoro::sleepFor(std::chrono::milliseconds(650));
        // Comes before any member is touched again, since the view may have gone during the pause.
        if (guard.cancelled())
            throw AppError(FailureKind::TerminalNotConnected, QStringLiteral("Terminal is not connected."));
    }
    // The longer wait collects the last command's output; a run cut short skips it.
    if (!failure) {
        co_await QCoro::sleepFor(std::chrono::seconds(3));
        if (guard.cancelled())
            throw AppError(FailureKind::TerminalNotConnected, QStringLiteral("Terminal is not connected."));
    }
    const QString output = redactSecrets(_d.terminal.contexts.recentOutput(_tab.tabId, 260));
    QJsonObject completed = started;
    completed.insert(QStringLiteral("commands_sent"), QJsonArray::fromStringList(sent));
    // The text was redacted before this cut, so a secret cannot be split at the edge and missed.
    // The audit gets the last 4000 characters, the caller the whole text.
    completed.insert(QStringLiteral("output"), output.right(4000));
    auditDiagnostic(QStringLiteral("ai_diagnostic_completed"),
                    QStringLiteral("AI diagnostic workflow completed: ") + slashCommand, completed, status);
    if (failure)
        throw *failure;
    co_return output;
}

// The connection's input hook, also called directly by runDiagnostics. It may write to the host
// and open a dialog, so it must be called once for each chunk, not as a mere query.
bool SshTerminalView::allowInput(const QByteArray &bytes)
{
    const TerminalInputFilter::Decision decision = _filter.filter(bytes);
    // The clearing bytes go through writeChecked, because write would bring them back into this
    // method.
    if (decision.blocked) {
        // The shell holds what was typed of the line before its Enter: it goes too.
        if (decision.blocked->matched != TerminalInputFilter::kUnreadable)
            _connection->writeChecked(TerminalInputFilter::kClearLine);
        showRestrictionDialog(decision.blocked->matched);
    }
    return decision.send;
}

QDialog *SshTerminalView::restrictionDialog() const
{
    return _restrictionDialog;
}

// At most one on screen: a second blocked line while it shows is audited only.
void SshTerminalView::showRestrictionDialog(const QString &matched)
{
    if (_restrictionDialog)
        return;
    // The dialog does not stop this call: input handling goes on while it is open.
    _restrictionDialog = showCommandProhibitedDialog(this, matched);
    // Captured as a guarded pointer because the dialog may finish while the view is being torn
    // down. The focus goes back however the dialog is closed, so typing can continue.
    const QPointer<TerminalWidget> terminal = _terminal;
    connect(_restrictionDialog, &QDialog::finished, this, [terminal] {
        if (terminal)
            terminal->setFocus();
    });
}

QWidget *SshTerminalView::buildToolbar()
{
    _header = new TerminalHeaderRow(QStringLiteral("terminalToolbar"));
    _status = _header->text();
    _status->setObjectName(QStringLiteral("terminalStatus"));

    _aiToggle = _header->addButton(QStringLiteral("aiAgentToggle"), true);
    _aiToggle->setCheckable(true);
    connect(_aiToggle, &QToolButton::clicked, this, &SshTerminalView::toggleAssistant);

    // The toolbar is made before the terminal, so the callbacks read _terminal when they are
    // called and must not capture its present value. A blocked snippet shares the dialog of
    // blocked typing, so the two never show at once.
    _snippets = new SnippetsButton({_d.snippets, _d.terminal.snippets, *_connection, _d.settings,
                                    [this](const QString &matched) { showRestrictionDialog(matched); },
                                    [this] { _terminal->setFocus(); }});
    _header->addButton(_snippets);
    _tmux = new TmuxSessionsButton(_d.terminal.multiplexer, *_connection, _d.log, [this] {
        _terminal->clear();
        _terminal->setFocus();
    });
    _header->addButton(_tmux);

    QToolButton *preferences = _header->addButton(QStringLiteral("terminalPreferences"));
    connect(preferences, &QToolButton::clicked, this, [this] { showTerminalSettingsDialog(this, _d.settings); });

    _expand = _header->addButton(QStringLiteral("terminalExpand"));
    // Looks the action up at each click, since setExpansion may replace or remove it after the
    // button is made.
    connect(_expand, &QToolButton::clicked, this, [this] {
        if (_actions.toggleExpand)
            _actions.toggleExpand();
    });
    QToolButton *close = nullptr;
    // Decided once, when the toolbar is built: without a close action there is no button, and the
    // language handler below has to allow for the null.
    if (_actions.close) {
        close = _header->addButton(QStringLiteral("terminalClose"));
        connect(close, &QToolButton::clicked, this, [this] { _actions.close(); });
    }
    followLocale(_header, [this, preferences, close] {
        const QColor muted = palette().color(QPalette::PlaceholderText);
        _aiToggle->setText(l10n().aiAgent());
        _aiToggle->setIcon(lineIcon(LineIcon::Sparkles, muted, TerminalHeaderRow::kIconPixels));
        preferences->setIcon(lineIcon(LineIcon::Settings, muted, TerminalHeaderRow::kIconPixels));
        preferences->setToolTip(l10n().terminalPreferences());
        // Passes the stored state back in, only to renew the icon and tooltip. The function is
        // taken by value, so it is copied before being moved over itself.
        setExpansion(_actions.toggleExpand, _actions.expanded);
        if (close) {
            close->setIcon(lineIcon(LineIcon::Close, muted, TerminalHeaderRow::kIconPixels));
            close->setToolTip(l10n().closeTerminal());
        }
    });
    return _header;
}

void SshTerminalView::setExpansion(std::function<void()> toggle, bool expanded)
{
    _actions.toggleExpand = std::move(toggle);
    _actions.expanded = expanded;
    // The owner may call this on a deferred view; the values are kept and applied when
    // buildToolbar runs.
    if (!_expand)
        return;
    // Without a toggle action there is nothing to expand to, so the button is hidden.
    _expand->setVisible(bool(_actions.toggleExpand));
    _expand->setIcon(lineIcon(expanded ? LineIcon::Minimize : LineIcon::Maximize,
                              palette().color(QPalette::PlaceholderText), TerminalHeaderRow::kIconPixels));
    _expand->setToolTip(expanded ? l10n().restoreTerminal() : l10n().expandTerminal());
}

// In a grid the panel has no room: the user may switch the app to tabs first.
void SshTerminalView::toggleAssistant()
{
    // The switch works directly in the tab layout, in an expanded view, and whenever the panel is
    // already open, so closing it never needs the dialog.
    if (!_d.tabs.gridLayout() || _actions.expanded || _tab.aiState.panelOpen) {
        _d.tabs.setAiPanelOpen(_tab.tabId, !_tab.aiState.panelOpen);
        if (_tab.aiState.panelOpen)
            _terminal->setFocus();
        return;
    }
    auto *dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("assistantLayoutDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    dialog->setFixedWidth(560);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 22, 24, 20);
    QLabel *title = boldLabel();
    title->setAlignment(Qt::AlignLeft);
    title->setText(l10n().aiAgentTabsOnlyTitle());
    QLabel *text = plainTextLabel(l10n().aiAgentTabsOnlyText());
    text->setAlignment(Qt::AlignLeft);
    layout->addWidget(title);
    layout->addWidget(text);
    auto *buttons = new QHBoxLayout;
    auto *cancel = new QPushButton(l10n().cancel());
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    auto *switchToTabs = new QPushButton(l10n().switchToTabs());
    switchToTabs->setObjectName(QStringLiteral("switchToTabs"));
    buttons->addWidget(switchToTabs);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(switchToTabs, &QPushButton::clicked, dialog, &QDialog::accept);
    // Runs only when the user agrees; Cancel leaves the grid as it is. The layout changes first,
    // then this tab is brought forward, so the panel opens in a view that has room for it.
    connect(dialog, &QDialog::accepted, this, [this] {
        _d.hostTerminalLayout.set(QStringLiteral("tabs"));
        _d.tabs.setActiveTab(_tab.tabId);
        _d.tabs.setAiPanelOpen(_tab.tabId, true);
    });
    // Returns at once instead of blocking, so the choice arrives through the signals above and the
    // dialog deletes itself on closing.
    dialog->open();
}

QWidget *SshTerminalView::buildWaitingPanel()
{
    QVBoxLayout *column = nullptr;
    QWidget *page = centredColumn(column);
    page->setObjectName(QStringLiteral("waitingPanel"));
    QLabel *title = boldLabel();
    QLabel *message = plainTextLabel();
    message->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(title);
    column->addWidget(message);
    // Matches the stretch centredColumn put at the top, which keeps the texts in the middle of the
    // page.
    column->addStretch(1);
    followLocale(page, [title, message] {
        title->setText(l10n().preparingConnection());
        message->setText(l10n().loadingCredentialsCreatingSession());
    });
    return page;
}

// The credentials could not be had: why, and a retry that reads the host again.
QWidget *SshTerminalView::buildCredentialsErrorPanel()
{
    QVBoxLayout *column = nullptr;
    QWidget *page = centredColumn(column);
    page->setObjectName(QStringLiteral("credentialsErrorPanel"));
    QLabel *title = boldLabel();
    title->setText(_tab.host.label);
    _credentialsReason = plainTextLabel();
    _credentialsReason->setObjectName(QStringLiteral("credentialsReason"));
    _credentialsReason->setStyleSheet(QStringLiteral("color: #EF4444;"));
    auto *retry = new QPushButton;
    retry->setObjectName(QStringLiteral("credentialsRetry"));
    // Goes to the tabs and not to the connection, whose retry could do nothing: tryConnect returns
    // at once without credentials.
    connect(retry, &QPushButton::clicked, this, [this] { _d.tabs.reloadCredentials(_tab.tabId); });
    column->addWidget(title);
    column->addWidget(_credentialsReason);
    column->addWidget(retry, 0, Qt::AlignHCenter);
    column->addStretch(1);
    followLocale(page, [retry] { retry->setText(l10n().retry()); });
    return page;
}

// Below a session the server ended: the terminal keeps its text readable above it.
QWidget *SshTerminalView::buildEndedBar()
{
    auto *bar = new QFrame;
    bar->setObjectName(QStringLiteral("sessionEndedBar"));
    bar->setStyleSheet(QStringLiteral("#sessionEndedBar { background: rgba(239, 68, 68, 25); border-top: 1px solid rgba(239, 68, 68, 90); }"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 6, 12, 6);
    _endedText = plainTextLabel();
    _endedText->setObjectName(QStringLiteral("sessionEndedText"));
    _endedText->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto *reconnect = new QPushButton;
    reconnect->setObjectName(QStringLiteral("sessionReconnect"));
    // retry replaces the client and the channel but keeps the session object, so the terminal
    // widget stays attached to it.
    connect(reconnect, &QPushButton::clicked, this, [this] { _connection->retry(); });
    row->addWidget(_endedText, 1);
    row->addWidget(reconnect);
    followLocale(bar, [reconnect] { reconnect->setText(plainLabel(l10n().reconnect())); });
    // Stays hidden until render finds a session that has ended.
    bar->hide();
    return bar;
}

QWidget *SshTerminalView::buildConnectionErrorPanel()
{
    QVBoxLayout *column = nullptr;
    QWidget *page = centredColumn(column);
    page->setObjectName(QStringLiteral("connectionErrorPanel"));
    auto *icon = new QLabel;
    icon->setAlignment(Qt::AlignHCenter);
    icon->setPixmap(lineIcon(LineIcon::Warning, QColor(QStringLiteral("#EF4444")), 32).pixmap(32, 32));
    _errorTitle = boldLabel();
    auto *failed = plainTextLabel();
    _errorDetail = plainTextLabel();
    _errorDetail->setObjectName(QStringLiteral("connectionErrorDetail"));
    // Overrides the centring of plainTextLabel, since an error of several lines reads better from
    // a common left edge.
    _errorDetail->setAlignment(Qt::AlignLeft);
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    // Where the named font is missing, the hint makes Qt pick another fixed-width one.
    mono.setStyleHint(QFont::Monospace);
    _errorDetail->setFont(mono);
    _errorDetail->setStyleSheet(QStringLiteral(
        "QLabel { color: #EF4444; background: rgba(239, 68, 68, 25); border-radius: 6px; padding: 8px; }"));
    auto *connectButton = new QPushButton;
    connectButton->setObjectName(QStringLiteral("connectionRetry"));
    connect(connectButton, &QPushButton::clicked, this, [this] { _connection->retry(); });
    column->addWidget(icon);
    column->addWidget(_errorTitle);
    column->addWidget(failed);
    column->addWidget(_errorDetail);
    column->addWidget(connectButton, 0, Qt::AlignHCenter);
    column->addStretch(1);
    followLocale(page, [failed, connectButton] {
        failed->setText(l10n().connectionFailedWithPeriod());
        connectButton->setText(l10n().connect());
    });
    return page;
}

void SshTerminalView::setTab(const TerminalTab &tab)
{
    // An unchanged record stops here, so it neither restarts the credentials wait nor redraws
    // anything.
    if (tab == _tab)
        return;
    const bool sessionChanged = tab.sessionId != _tab.sessionId;
    // registerSessionWriter takes the id from _tab, so the old writer has to go before _tab is
    // replaced and the new one can come only after. Otherwise the old id would keep a callback
    // into this view.
    if (sessionChanged)
        registerSessionWriter(false);
    _tab = tab;
    if (sessionChanged)
        registerSessionWriter(true);
    // The filter learns the new host and session before the connection does, because updateTab may
    // start a connection attempt right away.
    _filter.setHost(tab.host);
    _filter.setSessionId(tab.sessionId);
    _connection->updateTab(tab);
    render();
}

QString SshTerminalView::bodyName() const
{
    // A deferred view that is not built yet has no page, which gives an empty name.
    if (!_body)
        return {};
    switch (_body->currentIndex()) {
    case Waiting: return QStringLiteral("waiting");
    case CredentialsError: return QStringLiteral("credentialsError");
    case ConnectionError: return QStringLiteral("connectionError");
    default: return QStringLiteral("terminal");
    }
}

// Can be called at any time and any number of times: it sets everything from the tab and the
// connection and remembers no earlier page.
void SshTerminalView::render()
{
    if (!_body)
        return;
    const SshTerminalConnection &connection = *_connection;
    using Status = SshTerminalConnection::Status;
    const Status status = connection.status();
    // Amber stands for connecting only; an error and an ended session share the red.
    const char *dot = status == Status::Connected ? "#51CF66" : status == Status::Connecting ? "#F59E0B" : "#EF4444";
    _header->setDotColor(QColor(QLatin1String(dot)));
    _header->setText(connection.statusText());
    _status->setToolTip(plainToolTip(connection.statusText()));
    _banner->setVisible(_tab.host.isTeamHost);
    _aiToggle->setChecked(_tab.aiState.panelOpen);
    _aiToggle->setToolTip(_tab.aiState.panelOpen ? l10n().hideAiAgent() : l10n().aiAgent());
    _snippets->refresh();
    _tmux->refresh();

    Page page = Terminal;
    // The order decides: a known credentials error comes before waiting, and both apply only while
    // no session is open, so credentials that vanish later do not hide a running terminal. When
    // the wait is over without credentials or error, the terminal page shows and the status text
    // explains.
    if (!_tab.credentials && !connection.initialized() && _tab.credentialsError) {
        _credentialsReason->setText(*_tab.credentialsError);
        page = CredentialsError;
    } else if (!_tab.credentials && !connection.initialized() && !connection.credentialsWaitOver()) {
        page = Waiting;
    } else if (connection.connectedOnce() && status == Status::Error) {
        // Only for a tab that had a session before. When the very first attempt fails, the
        // terminal page stays, where the connection has printed the failure.
        _errorTitle->setText(_tab.host.label);
        _errorDetail->setText(connection.errorText().value_or(QString()));
        _errorDetail->setVisible(!_errorDetail->text().isEmpty());
        page = ConnectionError;
    }
    _body->setCurrentIndex(page);
    // An ended session keeps the terminal page, so its text can still be read. The bar appears
    // below it with the reason, which the connection keeps as its error text.
    const bool ended = page == Terminal && connection.connectedOnce() && status == Status::Disconnected;
    _endedText->setText(ended ? connection.errorText().value_or(QString()) : QString());
    _endedBar->setVisible(ended);
    // Last, because the sheet's visibility depends on the page chosen above.
    placeAssistant();
}

// The assistant beside the terminal when the body is wide enough, else in a sheet over
// the terminal's lower part (made afresh each time that layout starts).
void SshTerminalView::placeAssistant()
{
    const int width = _body->width();
    const int height = _body->height();
    // A body of 1000 x 700 gets the side layout; 900 x 1000 is wide enough but taller than wide,
    // so it gets the sheet, as does anything narrower than 860.
    const bool side = width >= kSideLayoutMinWidth && width >= height;
    if (_sheet && (!_tab.aiState.panelOpen || side)) {
        // The assistant moves back into the splitter before the sheet is deleted; left inside, it
        // would be destroyed along with it.
        _split->addWidget(_assistant);
        delete _sheet;
        _sheet = nullptr;
    }
    _assistant->setVisible(_tab.aiState.panelOpen);
    _assistant->setOpen(_tab.aiState.panelOpen);
    if (!_tab.aiState.panelOpen) {
        // Forgets the earlier sizes, so the next opening divides the width anew.
        _split->setProperty("placed", false);
        return;
    }
    if (!side) {
        _split->setProperty("placed", false);
        if (!_sheet) {
            _sheet = new AssistantSheet(this);
            // Lifts the minimum of the side layout, which could be wider than the sheet.
            _assistant->setMinimumWidth(0);
            _sheet->setContent(_assistant);
        }
        // The sheet is a child of the view, as the body is, so the body's geometry fits it without
        // conversion.
        _sheet->setArea(_body->geometry());
        // The waiting and error pages must not be covered by the assistant.
        _sheet->setVisible(_body->currentIndex() == Terminal);
        return;
    }
    // render comes here on every state change; without this mark each one would undo the user's
    // dragging of the handle.
    if (_split->property("placed").toBool())
        return;
    _split->setProperty("placed", true);
    const int usable = width - _split->handleWidth();
    const int minimum = width < 1100 ? 420 : 520;
    // For a width of 1006, 1000 is usable after the handle and the minimum is 420. The share gives
    // about 700, but the assistant's 320 leaves at most 680, so the terminal gets 680 and the
    // assistant 320. The std::max keeps the upper bound from falling below the lower one, which
    // std::clamp requires.
    const int terminalWidth = std::clamp(int(kTerminalShare * usable), minimum, std::max(minimum, usable - kAssistantMinWidth));
    _terminal->setMinimumWidth(minimum);
    _assistant->setMinimumWidth(kAssistantMinWidth);
    _split->setSizes({terminalWidth, usable - terminalWidth});
}

void SshTerminalView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (!_body)
        return;
    // A new size makes the old division invalid, so the widths are worked out again, replacing a
    // position the user had dragged to.
    _split->setProperty("placed", false);
    placeAssistant();
}

void SshTerminalView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The terminal's colours depend on whether the palette is dark, so a switch of the system
    // theme has to reach it.
    if (event->type() == QEvent::PaletteChange)
        applyAppearance();
}

void SshTerminalView::applyAppearance()
{
    // Settings and palette changes can arrive before a deferred view is built; build applies the
    // current ones itself.
    if (!_terminal)
        return;
    _terminal->setAppearance(
        TerminalAppearance::fromSettings(_d.settings.state(), isDarkPalette(palette()), TerminalViewKind::Ssh));
}

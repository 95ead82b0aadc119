/*
 * Shows one terminal tab in a frame whose content the tab's type decides: SSH view, local shell,
 * browser or SFTP. The constructor builds one of these, and the other methods test the matching
 * pointer to find out which it is. Later tab state comes in through setTab, while wishes to close
 * or expand leave as signals with the tab id. A local shell is wired here in full: session,
 * widget, header and assistant first, then its input commands, then a coroutine that starts the
 * process and connects it to the session.
 */
#include "features/workspaces/terminal_surface.h"

#include "config/theme.h"
#include "core/error_sink.h"
#include "l10n/localization_scope.h"
#include "settings/settings_notifier.h"
#include "inventory/snippets_notifier.h"
#include "features/terminal/tabs_notifier.h"
#include "features/workspaces/frame_body.h"
#include "features/terminal/local_pty_service.h"
#include "features/terminal/local_pty_session.h"
#include "cloud/log_service.h"
#include "features/terminal/snippet_runner.h"
#include "features/terminal/terminal_services.h"
#include "features/terminal/terminal_session.h"
#include "ui/line_icons.h"
#include "features/sftp/sftp_browser.h"
#include "features/sftp/sftp_runtime_audit.h"
#include "ui/confirm_dialog.h"
#include "features/terminal/terminal_settings_dialog.h"
#include "features/terminal/assistant_slot.h"
#include "features/terminal/browser_tab_view.h"
#include "features/terminal/snippet_menu.h"
#include "features/terminal/ssh_terminal_view.h"
#include "features/terminal/terminal_header_row.h"
#include "features/terminal/terminal_setup.h"
#include "features/terminal/terminal_widget.h"
#include "l10n/failure_text.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

// A type other than "ssh", "shell" or "browser" falls through to SFTP. The shell calls setTab at
// once to show the state of its assistant panel, and does so after buildLocalShell because setTab
// needs the body and assistant made there.
TerminalSurface::TerminalSurface(const TerminalTab &tab, const TerminalViewDependencies &dependencies, QWidget *parent,
                                 bool deferView)
    : QFrame(parent), _tabId(tab.tabId), _d(dependencies)
{
    setObjectName(QStringLiteral("surface-") + tab.tabId);
    // In a grid the card the user types into is marked.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
        // Testing both widgets restyles the card that loses focus as well as the one that gains
        // it. Either can be null when focus leaves or enters the application, and isAncestorOf
        // then gives false.
        if (_framed && (isAncestorOf(old) || isAncestorOf(now)))
            applyFrameStyle();
    });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    if (tab.type == QLatin1String("ssh")) {
        // The SSH view's own toolbar is its frame.
        _ssh = new SshTerminalView(tab, _d, {[this] { emit closeRequested(_tabId); }, {}, false, deferView});
        layout->addWidget(_ssh, 1);
        return;
    }
    if (tab.type == QLatin1String("shell")) {
        buildLocalShell(layout);
        setTab(tab);
        return;
    }
    if (tab.type == QLatin1String("browser")) {
        _browser = new BrowserTabView(tab, _d.tabs, _d.urlLauncher);
        layout->addWidget(_browser, 1);
        return;
    }
    buildSftp(tab, layout);
}

namespace {

// A host whose remote system is not known passes an empty string for it.
SftpBrowserHost sftpHost(const Host &host)
{
    return {QString::number(host.id), host.label, host.hostname, host.remoteOs.value_or(QString()),
            host.isTeamHost, host.allowFileUpload, host.allowFileDownload};
}

} // namespace

// The browser connects once the tab's credentials arrive (setTab).
void TerminalSurface::buildSftp(const TerminalTab &tab, QVBoxLayout *layout)
{
    SftpBrowserDependencies dependencies;
    dependencies.preferences = &_d.sftpPreferences;
    dependencies.knownHosts = &_d.knownHosts;
    // Reads the settings when called, so a later change reaches the browser without rebuilding it.
    dependencies.toastSettings = [&settings = _d.settings] { return settings.state(); };
    dependencies.log = [&log = _d.log](const QString &action, const QString &details) { log.sftp(action, details); };
    // The audit callback below reads this member and not the tab, so after setTab it reports the
    // new host.
    _sftpHost = tab.host;
    useSftpRuntimeAudit(dependencies, _d.terminal.audit, [this] { return _sftpHost; });
    _sftp = new SftpBrowser(sftpHost(tab.host), std::move(dependencies));
    layout->addWidget(_sftp, 1);
}

// The frame's header, in the look of an SSH tab's: a green dot, "LOCAL", then the
// assistant, the snippets, the terminal settings, expand (in a grid) and close.
QWidget *TerminalSurface::buildLocalHeader()
{
    auto *header = new TerminalHeaderRow(QStringLiteral("localFrameHeader"));
    header->setDotColor(QColor(0x22, 0xC5, 0x5E));
    header->text()->setObjectName(QStringLiteral("localFrameTitle"));
    _aiToggle = header->addButton(QStringLiteral("aiAgentToggle"), true);
    // The click only asks the tabs for the change. _aiPanelOpen and the look of the button follow
    // when setTab brings the new state, so the two cannot drift apart.
    connect(_aiToggle, &QToolButton::clicked, this, [this] { _d.tabs.setAiPanelOpen(_tabId, !_aiPanelOpen); });
    _snippets = header->addButton(QStringLiteral("snippetsButton"), true);
    connect(_snippets, &QToolButton::clicked, this, [this] {
        _tasks.start(showLocalSnippets(), QStringLiteral("workspaces"), QStringLiteral("workspace.localSnippets"));
    });
    QToolButton *settings = header->addButton(QStringLiteral("terminalPreferences"), true);
    connect(settings, &QToolButton::clicked, this, [this] { showTerminalSettingsDialog(window(), _d.settings); });
    _expand = header->addButton(QStringLiteral("terminalExpand"));
    // Hidden until renderFrame finds the surface in a grid.
    _expand->hide();
    connect(_expand, &QToolButton::clicked, this, [this] { emit expandToggled(_tabId); });
    QToolButton *close = header->addButton(QStringLiteral("terminalClose"));
    connect(close, &QToolButton::clicked, this, [this] {
        if (_inGrid)
            emit closeRequested(_tabId);
    });
    // The callback ends in renderFrame, which uses _aiToggle and _expand, so both must exist
    // before this call. The toggle's tool tip depends on the panel state and is therefore set
    // there.
    followLocale(header, [this, header, settings, close] {
        const QColor muted = palette().color(QPalette::PlaceholderText);
        header->setText(l10n().local());
        _aiToggle->setText(l10n().aiAgent());
        _snippets->setText(l10n().snippets());
        _snippets->setToolTip(l10n().snippets());
        _snippets->setIcon(lineIcon(LineIcon::Code, muted, TerminalHeaderRow::kIconPixels));
        settings->setText(l10n().settings());
        settings->setToolTip(l10n().terminalPreferences());
        settings->setIcon(lineIcon(LineIcon::Settings, muted, TerminalHeaderRow::kIconPixels));
        close->setIcon(lineIcon(LineIcon::Close, muted, TerminalHeaderRow::kIconPixels));
        close->setToolTip(l10n().closeTerminal());
        renderFrame();
    });
    return header;
}

// The order matters: applyAppearance does nothing until both widget and session exist,
// registerLocalShell copies both pointers, and the start coroutine reads the session's size.
void TerminalSurface::buildLocalShell(QVBoxLayout *layout)
{
    const TerminalSettings terminalSettings = _d.settings.state();
    _session = new TerminalSession(80, 24, terminalScrollbackSetting(terminalSettings), this);
    _terminal = new TerminalWidget(TerminalConfiguration::fromSettings(terminalSettings));
    _terminal->attach(_session);
    layout->addWidget(buildLocalHeader());
    // A local frame runs no diagnostics: the assistant only asks and inserts.
    // Without a view of the program's paste mode, a local frame inserts one line only.
    const auto insert = [this](const QString &command) {
        // "ls\npwd" inserts "ls". If the first line is blank nothing is inserted and the empty
        // result says so; otherwise the caller gets back the line that was used.
        const QString line = command.section(QLatin1Char('\n'), 0, 0);
        if (line.trimmed().isEmpty())
            return QString();
        _d.terminal.commands.insertInput(_tabId, line);
        return line;
    };
    _assistant = new AssistantSlot(_d.terminal.assistantPanel, {_tabId, insert, {}});
    _body = new FrameBody(_terminal, _assistant);
    layout->addWidget(_body, 1);
    applyAppearance();
    connect(&_d.settings, &Notifier::changed, this, &TerminalSurface::applyAppearance);
    registerLocalShell();
    _tasks.start(startLocalShell(), QStringLiteral("workspaces"), QStringLiteral("workspace.localShell.start"));
}

// The shortcuts reach the shell's terminal by tab id; text inserted for the tab (a
// snippet, the assistant) is pasted as the user would paste it, nothing added. A final
// line feed (a snippet's) is pressed as Enter after the paste: a shell that brackets
// pastes (bash, zsh) would otherwise keep it in the line and never run the command.
void TerminalSurface::registerLocalShell()
{
    // The registered callbacks are held outside this surface. Guarded pointers turn a call that
    // comes after the widgets are gone into one that does nothing.
    const QPointer<TerminalWidget> terminal = _terminal;
    const QPointer<TerminalSession> session = _session;
    _d.terminal.commands.registerActions(
        _tabId, [terminal] { if (terminal) terminal->clear(); },
        [terminal](int lines) { if (terminal) terminal->scrollLines(lines); },
        [terminal](int lines) { if (terminal) terminal->scrollLines(-lines); });
    _d.terminal.commands.registerInput(_tabId, [terminal, session](const QString &text) {
        if (!terminal || !session)
            return;
        // Text without a final line feed is only pasted and waits for the user's Enter. "ls\n" is
        // pasted as "ls" and followed by a carriage return, the byte the Enter key sends.
        if (!text.endsWith(QLatin1Char('\n'))) {
            terminal->paste(text);
            return;
        }
        terminal->paste(text.chopped(1));
        session->sendInput(QByteArrayLiteral("\r"));
    });
}

// Falls back to the local shell's widget; browser and SFTP tabs create none.
TerminalWidget *TerminalSurface::terminal() const
{
    return _ssh ? _ssh->terminal() : _terminal;
}

// Qt deletes the child objects after this body has run, so the widget and its session are both
// still there when the widget is detached.
TerminalSurface::~TerminalSurface()
{
    if (_session) // a local shell; an SSH view unregisters its own
        _d.terminal.commands.unregister(_tabId);
    if (_terminal)
        _terminal->detach();
}

// Leaving the menu without a choice gives an empty optional, and nothing runs.
QCoro::Task<> TerminalSurface::showLocalSnippets()
{
    const TaskScope::Guard guard = _tasks.guard();
    const std::optional<Snippet> chosen = co_await guard(chooseSnippet(_snippets, _d.snippets.state()));
    if (!chosen)
        co_return;
    co_await runLocalSnippet(*chosen);
}

// Takes the snippet by value: the coroutine may wait for the confirm dialog, and its own copy
// stays valid meanwhile.
QCoro::Task<> TerminalSurface::runLocalSnippet(Snippet snippet)
{
    const TaskScope::Guard guard = _tasks.guard();
    const QString command = SnippetRunner::commandOf(snippet);
    // Tested before the dialog, so the user is not asked to confirm an empty command.
    if (command.isEmpty())
        co_return;
    if (snippet.confirmBeforeRun) {
        const bool confirmed = co_await guard(askConfirm(this, l10n().confirmRunSnippet(snippet.name), l10n().runSnippet(), true));
        if (!confirmed)
            co_return;
    }
    // The added line feed is what runs the command: the input callback from registerLocalShell
    // turns it into Enter after the paste.
    _d.terminal.commands.insertInput(_tabId, command + QLatin1Char('\n'));
}

// Passes new tab state to the content that exists. The browser view takes nothing from here, and
// SSH and SFTP stop at the _body test, since only a local shell has a body.
void TerminalSurface::setTab(const TerminalTab &tab)
{
    if (_ssh)
        _ssh->setTab(tab);
    if (_sftp) {
        // The credentials step reads the host afresh, rights and grant included.
        _sftpHost = tab.host;
        // The host goes in before the credentials, because their arrival starts the connection. If
        // both credentials and an error are set, the credentials win; with neither, only the host
        // is refreshed.
        _sftp->setHost(sftpHost(tab.host));
        if (tab.credentials)
            _sftp->setCredentials(*tab.credentials);
        else if (tab.credentialsError)
            _sftp->showCredentialsError(*tab.credentialsError);
    }
    if (!_body)
        return;
    // Stored before renderFrame, which picks the toggle's icon, colour and tool tip from it.
    _aiPanelOpen = tab.aiState.panelOpen;
    _body->setAssistantOpen(_aiPanelOpen);
    _assistant->setOpen(_aiPanelOpen);
    renderFrame();
}

// Brings the header's toggle and expand button in line with _aiPanelOpen, _inGrid and _expanded.
// Only a local shell has this header, so for other types it returns at once.
void TerminalSurface::renderFrame()
{
    if (!_aiToggle)
        return;
    _aiToggle->setToolTip(_aiPanelOpen ? l10n().hideAiAgent() : l10n().aiAgent());
    _aiToggle->setIcon(lineIcon(LineIcon::Sparkles, _aiPanelOpen ? brand::kAccent : palette().color(QPalette::PlaceholderText),
                                TerminalHeaderRow::kIconPixels));
    _aiToggle->setStyleSheet(_aiPanelOpen ? QStringLiteral("QToolButton { color: #6366F1; }") : QString());
    _expand->setVisible(_inGrid);
    _expand->setIcon(lineIcon(_expanded ? LineIcon::Minimize : LineIcon::Maximize,
                              palette().color(QPalette::PlaceholderText), TerminalHeaderRow::kIconPixels));
    _expand->setToolTip(_expanded ? l10n().restoreTerminal() : l10n().expandTerminal());
}

void TerminalSurface::setFramed(bool framed)
{
    // An unchanged value returns early, which spares Qt from working out the style sheet again for
    // the whole subtree.
    if (framed == _framed)
        return;
    _framed = framed;
    setFrameShape(framed ? QFrame::StyledPanel : QFrame::NoFrame);
    applyFrameStyle();
}

// Asks for the present focus widget instead of taking one from the caller, so setFramed and the
// focus handler can share it. No focus widget counts as not marked. The rules name TerminalSurface
// because a border without a selector would also be drawn on the child widgets.
void TerminalSurface::applyFrameStyle()
{
    _focusMarked = _framed && isAncestorOf(QApplication::focusWidget());
    setStyleSheet(!_framed ? QString()
                  : _focusMarked
                      ? QStringLiteral("TerminalSurface { border: 2px solid %1; border-radius: 8px; }").arg(brand::kAccent.name())
                      : QStringLiteral("TerminalSurface { border: 1px solid palette(mid); border-radius: 8px; }"));
}

// An SSH view has its own toolbar, so it gets a callback to emit the signal, or null outside a
// grid. The other types keep the flags for renderFrame.
void TerminalSurface::setExpansion(bool inGrid, bool expanded)
{
    _inGrid = inGrid;
    _expanded = expanded;
    if (_ssh) {
        _ssh->setExpansion(inGrid ? std::function<void()>([this] { emit expandToggled(_tabId); }) : nullptr, expanded);
        return;
    }
    renderFrame();
}

void TerminalSurface::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    // The terminal's colours depend on whether the palette is dark, so a theme switch has to work
    // them out again.
    if (event->type() == QEvent::PaletteChange)
        applyAppearance();
}

// Called during construction, on a settings change and on a palette change. It does nothing for
// types without a local terminal.
void TerminalSurface::applyAppearance()
{
    if (_terminal && _session)
        _terminal->setAppearance(
            TerminalAppearance::fromSettings(_d.settings.state(), isDarkPalette(palette()), TerminalViewKind::Local));
}

// A shell that does not start says so in its terminal; there is no retry.
QCoro::Task<> TerminalSurface::startLocalShell()
{
    const TaskScope::Guard guard = _tasks.guard();
    const QString id = _tabId;
    try {
        co_await guard(_d.localPty.start(id, _session->columns(), _session->rows()));
    } catch (const std::exception &failure) {
        // The report says whether there was a tab id, not which one.
        reportFailure(failure, QStringLiteral("workspaces"), QStringLiteral("workspace.localShell.start"),
                      {{QStringLiteral("tab_id_present"), !id.isEmpty()}});
        // Fed to the session as if it were shell output. The line ends in "\r\n" because a line
        // feed alone moves a terminal down without going back to the first column.
        _session->feed((l10n().failureWithDetail(l10n().localShellStartFailed(), failureText(failure))
                        + QStringLiteral("\r\n"))
                           .toUtf8());
        co_return;
    }
    // Reached only when the start succeeded; after a failure the session stays without a transport
    // and shows the message.
    _session->setTransport(_d.localPty.session(id));
}

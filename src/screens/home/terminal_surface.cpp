/*
 * Builds the content of one tab by its type: an SSH view, a local shell, a browser or a waiting
 * text. Only the local shell has a session owned here; it is created and shown first, then
 * connected to its process by a coroutine once that has started. Title bar and border are switched
 * by setFramed(), while appearance updates act on the local shell alone.
 */
#include "screens/home/terminal_surface.h"

#include "core/error_sink.h"
#include "l10n/app_localizations_ext.h"
#include "providers/tabs_provider.h"
#include "providers/settings_provider.h"
#include "services/local_pty_service.h"
#include "services/local_pty_session.h"
#include "terminal/terminal_session.h"
#include "widgets/common/line_icons.h"
#include "widgets/terminal/browser_tab_view.h"
#include "widgets/terminal/ssh_terminal_view.h"
#include "widgets/terminal/terminal_setup.h"
#include "widgets/terminal/terminal_widget.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

TerminalSurface::TerminalSurface(const TerminalTab &tab, const TerminalViewDependencies &dependencies, QWidget *parent)
    : QFrame(parent), _tabId(tab.tabId), _d(dependencies), _titleBar(new QWidget), _title(new QLabel)
{
    setObjectName(QStringLiteral("surface-") + tab.tabId);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    _titleBar->setFixedHeight(28);
    auto *bar = new QHBoxLayout(_titleBar);
    bar->setContentsMargins(10, 0, 4, 0);
    bar->setSpacing(6);
    auto *dot = new QLabel;
    dot->setFixedSize(7, 7);
    dot->setStyleSheet(QStringLiteral("background: #22C55E; border-radius: 3px;"));
    bar->addWidget(dot);
    // Titles are shown literally; a label left to detect the format could render one that looks
    // like HTML as rich text.
    _title->setTextFormat(Qt::PlainText);
    QFont small = _title->font();
    small.setPixelSize(12);
    small.setWeight(QFont::DemiBold);
    _title->setFont(small);
    bar->addWidget(_title, 1);
    auto *close = new QToolButton;
    close->setObjectName(QStringLiteral("closeSurface"));
    close->setAutoRaise(true);
    close->setFixedSize(22, 22);
    close->setIcon(lineIcon(LineIcon::Close, palette().color(QPalette::PlaceholderText), 14));
    connect(close, &QToolButton::clicked, this, [this] { emit closeRequested(_tabId); });
    bar->addWidget(close);
    layout->addWidget(_titleBar);
    // Matches the initial _framed of false. setFramed() returns early when nothing changes, so the
    // two must start out in agreement.
    _titleBar->hide();
    _title->setText(tab.title);

    if (tab.type == QLatin1String("ssh")) {
        // The SSH view's own toolbar carries the title's close button.
        _ssh = new SshTerminalView(tab, _d, {[this] { emit closeRequested(_tabId); }, {}, false});
        // The terminal belongs to the SSH view and is only borrowed here. _session stays null for
        // this type, which keeps applyAppearance() away from it.
        _terminal = _ssh->terminal();
        layout->addWidget(_ssh, 1);
        return;
    }
    if (tab.type == QLatin1String("shell")) {
        buildLocalShell(layout);
        return;
    }
    if (tab.type == QLatin1String("browser")) {
        _browser = new BrowserTabView(tab, _d.tabs, _d.urlLauncher);
        layout->addWidget(_browser, 1);
        return;
    }
    // The SFTP browser comes with its own work; until then the surface says what the
    // tab is waiting for.
    auto *waiting = new QLabel;
    waiting->setObjectName(QStringLiteral("surfacePlaceholder"));
    waiting->setAlignment(Qt::AlignCenter);
    waiting->setWordWrap(true);
    waiting->setForegroundRole(QPalette::PlaceholderText);
    followLocale(waiting, [waiting] { waiting->setText(l10n().loadingCredentialsCreatingSession()); });
    layout->addWidget(waiting, 1);
}

void TerminalSurface::buildLocalShell(QVBoxLayout *layout)
{
    const TerminalSettings terminalSettings = _d.settings.state();
    // 80 by 24 is the size the session begins with; startLocalShell() asks the session for its
    // current size when it starts the process.
    _session = new TerminalSession(80, 24, terminalScrollbackSetting(terminalSettings), this);
    _terminal = new TerminalWidget(TerminalConfiguration::fromSettings(terminalSettings));
    // The session is attached before the shell is started, so output and a start failure both have
    // a view to appear in.
    _terminal->attach(_session);
    layout->addWidget(_terminal, 1);
    applyAppearance();
    connect(&_d.settings, &Notifier::changed, this, &TerminalSurface::applyAppearance);
    // Started last, because the coroutine uses _session. Running it in _tasks ties it to the
    // surface, which may be closed while the start is pending.
    _tasks.start(startLocalShell(), QStringLiteral("workspaces"), QStringLiteral("workspace.localShell.start"));
}

TerminalSurface::~TerminalSurface()
{
    // Qt deletes the child widgets and the session only after this body has run, so the terminal
    // lets go of its session while both still exist.
    if (_terminal)
        _terminal->detach();
}

// Only the title and the SSH view follow a changed record; the id and the kind of content are
// fixed at construction.
void TerminalSurface::setTab(const TerminalTab &tab)
{
    _title->setText(tab.title);
    if (_ssh)
        _ssh->setTab(tab);
}

void TerminalSurface::setFramed(bool framed)
{
    if (framed == _framed)
        return;
    _framed = framed;
    // An SSH terminal's toolbar is its frame.
    _titleBar->setVisible(framed && !_ssh);
    setFrameShape(framed ? QFrame::StyledPanel : QFrame::NoFrame);
    // The type selector keeps the border off the child widgets, which would inherit a rule without
    // one. An empty sheet removes it again.
    setStyleSheet(framed ? QStringLiteral("TerminalSurface { border: 1px solid palette(mid); border-radius: 8px; }")
                         : QString());
}

void TerminalSurface::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    // The appearance depends on whether the palette is dark, so a theme switch has to compute it
    // again.
    if (event->type() == QEvent::PaletteChange)
        applyAppearance();
}

void TerminalSurface::applyAppearance()
{
    // Both pointers are set only for a local shell; for other tabs, and for a palette change
    // before the shell is built, this does nothing.
    if (_terminal && _session)
        _terminal->setAppearance(
            TerminalAppearance::fromSettings(_d.settings.state(), isDarkPalette(palette()), TerminalViewKind::Local));
}

// A shell that does not start says so in its terminal; there is no retry.
QCoro::Task<> TerminalSurface::startLocalShell()
{
    // Taken before the first suspension. After the co_await, members may be used only once the
    // guard shows that the surface is still there.
    const TaskScope::Guard guard = _tasks.guard();
    // A local copy, since the failure path reads the id before it has asked the guard.
    const QString id = _tabId;
    try {
        co_await _d.localPty.start(id, _session->columns(), _session->rows());
    } catch (const std::exception &failure) {
        // Reported before the guard is checked, so a start that fails after the tab was closed is
        // still recorded.
        reportFailure(failure, QStringLiteral("workspaces"), QStringLiteral("workspace.localShell.start"),
                      {{QStringLiteral("tab_id_present"), !id.isEmpty()}});
        // Writes the message into the terminal as if it were program output. The line ends in
        // "\r\n" because a bare line feed does not return a terminal's cursor to the first column.
        if (!guard.cancelled())
            _session->feed((QStringLiteral("Unable to start local shell: ") + QString::fromUtf8(failure.what())
                            + QStringLiteral("\r\n"))
                               .toUtf8());
        co_return;
    }
    if (guard.cancelled())
        co_return;
    // Until this point the session has no transport; the running shell is looked up under the tab
    // id it was started with.
    _session->setTransport(_d.localPty.session(id));
}

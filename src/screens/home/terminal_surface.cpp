#include "screens/home/terminal_surface.h"

#include "l10n/app_localizations_ext.h"
#include "providers/settings_provider.h"
#include "services/local_pty_service.h"
#include "services/local_pty_session.h"
#include "terminal/terminal_session.h"
#include "widgets/common/line_icons.h"
#include "widgets/terminal/terminal_widget.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

bool darkPalette(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightness() < 128;
}

} // namespace

TerminalSurface::TerminalSurface(const TerminalTab &tab, LocalPtyService &localPty, SettingsNotifier &settings,
                                 QWidget *parent)
    : QFrame(parent), _tabId(tab.tabId), _settings(settings), _titleBar(new QWidget), _title(new QLabel)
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
    _titleBar->hide();
    setTitle(tab.title);

    if (tab.type == QLatin1String("shell")) {
        const TerminalSettings terminalSettings = _settings.state();
        _session = new TerminalSession(80, 24, terminalScrollbackSetting(terminalSettings), this);
        _terminal = new TerminalWidget(TerminalConfiguration::fromSettings(terminalSettings));
        _terminal->attach(_session);
        layout->addWidget(_terminal, 1);
        applyAppearance();
        connect(&_settings, &Notifier::changed, this, &TerminalSurface::applyAppearance);
        _tasks.start(startLocalShell(localPty), QStringLiteral("terminal"), QStringLiteral("surface.startLocalShell"));
        return;
    }
    // The views of SSH, SFTP and browser tabs come with their own work; until then the
    // surface says what the tab is waiting for.
    auto *waiting = new QLabel;
    waiting->setObjectName(QStringLiteral("surfacePlaceholder"));
    waiting->setAlignment(Qt::AlignCenter);
    waiting->setWordWrap(true);
    waiting->setForegroundRole(QPalette::PlaceholderText);
    followLocale(waiting, [waiting] { waiting->setText(l10n().loadingCredentialsCreatingSession()); });
    layout->addWidget(waiting, 1);
}

TerminalSurface::~TerminalSurface()
{
    if (_terminal)
        _terminal->detach();
}

void TerminalSurface::setTitle(const QString &title)
{
    _title->setText(title);
}

void TerminalSurface::setFramed(bool framed)
{
    if (framed == _framed)
        return;
    _framed = framed;
    _titleBar->setVisible(framed);
    setFrameShape(framed ? QFrame::StyledPanel : QFrame::NoFrame);
    setStyleSheet(framed ? QStringLiteral("TerminalSurface { border: 1px solid palette(mid); border-radius: 8px; }")
                         : QString());
}

void TerminalSurface::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyAppearance();
}

void TerminalSurface::applyAppearance()
{
    if (_terminal)
        _terminal->setAppearance(
            TerminalAppearance::fromSettings(_settings.state(), darkPalette(palette()), TerminalViewKind::Local));
}

QCoro::Task<> TerminalSurface::startLocalShell(LocalPtyService &localPty)
{
    const TaskScope::Guard guard = _tasks.guard();
    const QString id = _tabId;
    const int cols = _session->columns();
    const int rows = _session->rows();
    co_await localPty.start(id, cols, rows);
    if (guard.cancelled())
        co_return;
    _session->setTransport(localPty.session(id));
}

/*
 * Assembles the main screen and keeps one surface per terminal tab in step with the tab list. A
 * change of tabs, view or grid setting goes to syncSurfaces, which makes and drops surfaces in
 * _surfaces and ends in layoutContent, which decides what is visible and where. Start-up is
 * ordered: early requests in the constructor, the tab restore a turn later, the other loads after
 * the first paint. Waiting work runs as coroutines in _tasks, and each takes a guard to learn
 * whether the screen has gone meanwhile.
 */
#include "features/home/home_screen.h"

#include "inventory/server_event_router.h"
#include "ui/app_toast.h"
#include "core/async.h"
#include "l10n/localization_scope.h"
#include "config/app_config.h"
#include "inventory/account_lists.h"
#include "session/auth_notifier.h"
#include "cloud/runtime_config_notifier.h"
#include "settings/settings_notifier.h"
#include "features/terminal/tabs_notifier.h"
#include "features/workspaces/workspaces_notifier.h"
#include "features/home/home_actions.h"
#include "features/workspaces/terminal_grid.h"
#include "features/workspaces/terminal_surface.h"
#include "features/workspaces/terminal_tab_bar.h"
#include "features/workspaces/workspace_panel.h"
#include "core/error_sink.h"
#include "core/startup_trace.h"
#include "cloud/url_launcher.h"
#include "features/home/update_notifier.h"
#include "cloud/web_socket_service.h"
#include "features/home/app_footer.h"
#include "features/home/app_header.h"
#include "extension/feature_registry.h"
#include "features/home/content_panel.h"
#include "ui/line_icons.h"
#include "features/home/sso_conversion_dialog.h"
#include "features/home/sidebar.h"
#include "features/terminal/ssh_terminal_connection.h"
#include "features/terminal/ssh_terminal_view.h"
#include "features/terminal/terminal_widget.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

namespace {

const QString kGrid = QStringLiteral("grid");
constexpr int kNoticeMargin = 18;
constexpr int kNoticeBottomMargin = 42;
constexpr int kNoticeMaxWidth = 340;

// Blank edges are dropped, so a notice with start "10:00" and end "12:00" ends in " Window: 10:00
// to 12:00", while one with only an end shows " Window: 12:00".
QString bannerText(const MaintenanceNotice &notice)
{
    QString text = QStringLiteral("Maintenance Notice: ") + notice.message;
    QStringList window;
    for (const std::optional<QString> &edge : {notice.startAt, notice.endAt})
        if (edge && !edge->trimmed().isEmpty())
            window.append(edge->trimmed());
    if (!window.isEmpty())
        text += QStringLiteral(" Window: ") + window.join(QStringLiteral(" to "));
    return text;
}

// The match is exact and case-sensitive; any other severity, an empty one included, gets the amber
// at the end.
QColor severityColor(const QString &severity)
{
    if (severity == QLatin1String("critical"))
        return QColor(QStringLiteral("#EF4444"));
    if (severity == QLatin1String("info"))
        return QColor(QStringLiteral("#6366F1"));
    return QColor(QStringLiteral("#F59E0B"));
}

} // namespace

// The stack of the content panel and the tab surfaces; it places them on every
// resize and every change of what is in front.
class HomeScreen::ContentArea : public QWidget {
public:
    explicit ContentArea(HomeScreen *screen) : QWidget(screen), _screen(screen) {}

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        // layoutContent uses _content without a check. Qt holds resize events back until a widget
        // is shown, so the first one comes after the constructor has made the panel.
        _screen->layoutContent();
    }

private:
    HomeScreen *_screen;
};

// _content, _workspacePanel and _tabBar start as null. The first is made below, the second when
// the content panel calls its factory, the third when the hosts view first needs the bar.
// _updateNotice is a child of _body but in no layout, so its place is set by hand.
HomeScreen::HomeScreen(HomeScreenDependencies dependencies, QWidget *parent)
    : QWidget(parent),
      _d(dependencies),
      _views{_d.tabs, _d.settings, _d.localPty, _d.knownHosts, _d.log, _d.urlLauncher, _d.hostTerminalLayout, _d.sftpPreferences,
             _d.terminalServices, _d.lists.snippets(), AppConfig::useTmuxConnection()},
      _header(new AppHeader(_d)),
      _sidebar(new Sidebar(_d)),
      _body(new QWidget),
      _banner(new QLabel),
      _area(new ContentArea(this)),
      _content(nullptr),
      _workspacePanel(nullptr),
      _tabBar(nullptr),
      _footer(new AppFooter(_d)),
      _updateNotice(new QWidget(_body)),
      _updateText(new QLabel)
{
    setObjectName(QStringLiteral("homeScreen"));
    // Asked before the widgets are made: the requests go out on the network thread while
    // this one builds, and restored tabs need their answers first.
    _d.events.loadEarly();
    // It takes the keys when nothing else has them, but is no stop for Tab: it shows no focus.
    setFocusPolicy(Qt::ClickFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_header);
    auto *row = new QHBoxLayout;
    row->setSpacing(0);
    row->addWidget(_sidebar->slot());
    row->addWidget(_body, 1);
    layout->addLayout(row, 1);

    auto *bodyLayout = new QVBoxLayout(_body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(0);
    _banner->setObjectName(QStringLiteral("maintenanceBanner"));
    _banner->setTextFormat(Qt::PlainText);
    _banner->setWordWrap(true);
    bodyLayout->addWidget(_banner);
    bodyLayout->addWidget(_area, 1);
    bodyLayout->addWidget(_footer);

    // The content panel makes its panels through these callbacks: one per feature view, one for
    // the workspaces panel, and one giving the context of the panel now shown. They capture this,
    // so the panel must not outlive the screen.
    _content = new ContentPanel(_d,
                                {[this](const QString &view, std::function<void(bool)> setAddHidden) {
                                     return _d.features.makePanel(view, {this, _tasks, nullptr, std::move(setAddHidden)});
                                 },
                                 [this](QWidget *parent) {
                                     // Kept in a member as well, so that syncSurfaces can reach
                                     // the panel if there is one without causing it to be made.
                                     // The lookup passed in gives null for a tab without a
                                     // surface.
                                     _workspacePanel = new WorkspacePanel(
                                         {_d.tabs, _d.workspaces, _d.hostTerminalLayout, _d.settings, _d.workspaceGridSettings,
                                          _d.workspaceExpanded, _d.lists.hosts(),
                                          [this](const QString &tabId) { return _surfaces.value(tabId); }},
                                         parent);
                                     return _workspacePanel;
                                 },
                                 [this] { return FeatureContext{this, _tasks, _content->currentPanel()}; }},
                                _area);

    // The update notice floats over the body, in the corner the toast setting names.
    _updateNotice->setObjectName(QStringLiteral("updateNotice"));
    _updateNotice->setAttribute(Qt::WA_StyledBackground);
    _updateNotice->setStyleSheet(QStringLiteral("#updateNotice { background: palette(alternate-base);"
                                                " border: 1px solid palette(mid); border-radius: 10px; }"));
    auto *noticeLayout = new QHBoxLayout(_updateNotice);
    noticeLayout->setContentsMargins(14, 12, 8, 12);
    noticeLayout->setSpacing(10);
    auto *noticeIcon = new QLabel;
    noticeIcon->setPixmap(lineIcon(LineIcon::Update, QColor(QStringLiteral("#6366F1")), 22).pixmap(22, 22));
    noticeLayout->addWidget(noticeIcon, 0, Qt::AlignTop);
    auto *noticeTexts = new QVBoxLayout;
    auto *noticeTitle = new QLabel;
    QFont bold = noticeTitle->font();
    bold.setWeight(QFont::DemiBold);
    noticeTitle->setFont(bold);
    noticeTexts->addWidget(noticeTitle);
    _updateText->setWordWrap(true);
    _updateText->setForegroundRole(QPalette::PlaceholderText);
    noticeTexts->addWidget(_updateText);
    auto *check = new QPushButton;
    check->setObjectName(QStringLiteral("updateCheck"));
    noticeTexts->addWidget(check, 0, Qt::AlignLeft);
    noticeLayout->addLayout(noticeTexts, 1);
    auto *dismiss = new QToolButton;
    dismiss->setObjectName(QStringLiteral("updateDismiss"));
    dismiss->setAutoRaise(true);
    dismiss->setIcon(lineIcon(LineIcon::Close, palette().color(QPalette::PlaceholderText), 14));
    noticeLayout->addWidget(dismiss, 0, Qt::AlignTop);
    connect(check, &QPushButton::clicked, this, [this] {
        _d.urlLauncher.openWebAddress(QUrl(_d.runtimeConfig.state().downloadUrl));
    });
    connect(dismiss, &QToolButton::clicked, this, [this] {
        // Remembers the version, not just the click: after 2.1 is dismissed it stays hidden, and
        // 2.2 brings the notice back. The value lives in this object only, so a new screen starts
        // without it.
        _dismissedUpdateVersion = _d.update.state().available;
        renderUpdateNotice();
    });
    // A new language changes the length of the texts, so the notice is rendered again, which also
    // measures and places it anew.
    followLocale(this, [this, noticeTitle, check, dismiss] {
        noticeTitle->setText(l10n().newVersionAvailable());
        check->setText(l10n().check());
        dismiss->setToolTip(l10n().dismiss());
        renderUpdateNotice();
    });

    for (Notifier *watched : std::initializer_list<Notifier *>{&_d.tabs, &_d.sidebarView, &_d.hostTerminalLayout})
        connect(watched, &Notifier::changed, this, &HomeScreen::syncSurfaces);
    // An interval of 0 fires once per pass of the event loop, so input and painting get their turn
    // between two views being built.
    _viewBuilder.setInterval(0);
    connect(&_viewBuilder, &QTimer::timeout, this, &HomeScreen::buildNextHiddenView);
    connect(&_d.workspaces, &Notifier::changed, this, &HomeScreen::layoutContent);
    connect(&_d.settings, &Notifier::changed, this, [this] {
        layoutContent();
        renderUpdateNotice();
    });
    connect(&_d.runtimeConfig, &Notifier::changed, this, &HomeScreen::renderBanner);
    connect(&_d.update, &Notifier::changed, this, &HomeScreen::renderUpdateNotice);
    for (Notifier *watched : std::initializer_list<Notifier *>{&_d.auth, &_d.sidebarView})
        connect(watched, &Notifier::changed, this, &HomeScreen::leaveUnlistedView);
    // A feature view can depend on notifiers of its own for being listed. Each of them must
    // refresh the sidebar's entries and also move the person off the view if it has just gone from
    // the list.
    for (const FeatureView *view : _d.features.views())
        for (Notifier *watched : view->listedBy) {
            connect(watched, &Notifier::changed, _sidebar, &Sidebar::render);
            connect(watched, &Notifier::changed, this, &HomeScreen::leaveUnlistedView);
        }
    // The connections above bring only later changes; the state that already holds is applied here
    // once.
    renderBanner();
    syncSurfaces();
    leaveUnlistedView();
    // The tabs follow the cloud's events through the workspaces feature; its toasts show
    // over this screen.
    connect(&_d.events, &ServerEventRouter::toastRequested, this, [this](const QString &type, const QString &text) {
        // Only the exact type "success" is set apart; every other type goes to the plain toast.
        if (type == QLatin1String("success"))
            AppToast::success(this, _d.settings.state(), text);
        else
            AppToast::show(this, _d.settings.state(), text);
    });

    // The restored tabs start at once (the cloud's sessions and the workspaces they sit in
    // were asked for above); the other lists wait for the first paint, unless the screen is
    // not on a shown window (then nothing paints it soon).
    connect(&_d.tabs, &TabsNotifier::sessionsRestored, this, &HomeScreen::frontRestoredTab);
    // Put off until the constructor has returned, when the creator has had the chance to place the
    // screen in a window and show it. Asked now, window() could not tell whether a paint is
    // coming.
    queueMicrotask(this, [this] {
        _tasks.start(restoreTabs(), QStringLiteral("workspaces"), QStringLiteral("tabs.restoreWorkspaceSessionsFromLocalDevice"));
        const QWindow *shown = window()->windowHandle();
        // If one of these holds, no first paint is near, so the loads start here. A later paint
        // calls startLoads again, which then does nothing.
        if (!shown || !shown->isExposed() || !isVisible())
            startLoads();
    });
}

HomeScreen::~HomeScreen()
{
    // Pairs with the attach in startLoads, and is also called when the loads never started.
    _d.events.detach();
}

// Made when the hosts view first has tabs.
TerminalTabBar *HomeScreen::terminalTabBar()
{
    if (!_tabBar)
        _tabBar = new TerminalTabBar(_d.tabs, _d.sidebarView, _d.hostTerminalLayout, _area);
    return _tabBar;
}

WorkspacePanel *HomeScreen::workspacePanel()
{
    // Called for its side effect: if the panel does not exist yet, this runs the factory given in
    // the constructor, which fills _workspacePanel. It has to come before the return.
    _content->workspacePanel();
    return _workspacePanel;
}

// An unset or unknown value becomes "top-right". Case counts, so "Top-Left" is unknown too. The
// callers can compare the result with the five known words only.
QString HomeScreen::normalizeToastPosition(const std::optional<QString> &value)
{
    static const QStringList kKnown{QStringLiteral("off"), QStringLiteral("top-left"), QStringLiteral("top-right"),
                                    QStringLiteral("bottom-left"), QStringLiteral("bottom-right")};
    return value && kKnown.contains(*value) ? *value : QStringLiteral("top-right");
}

QCoro::Task<> HomeScreen::restoreTabs()
{
    const TaskScope::Guard guard = _tasks.guard();
    // The id is taken before the first wait and used after it, so the restore stays with the
    // account that was signed in at the start. Without a user nothing is restored.
    const std::optional<QString> accountId = _d.auth.state().user
        ? std::optional(AuthNotifier::workspaceAccountIdOf(*_d.auth.state().user))
        : std::nullopt;
    if (!accountId)
        co_return;
    // The workspaces list asked for as the screen was made says which workspaces are still
    // there; the restore asks for it itself only when that load failed.
    const bool listed = co_await guard(_d.workspaces.loaded());
    // Unset and empty differ here: unset means the list could not be loaded, while an empty set
    // says that the account has no workspaces left.
    std::optional<QSet<qint64>> live;
    if (listed) {
        live.emplace();
        for (const Workspace &workspace : _d.workspaces.state().workspaces)
            live->insert(workspace.id);
    }
    co_await _d.tabs.restoreWorkspaceSessionsFromLocalDevice(accountId, std::move(live));
}

// Each font is a copy of the base with only pixel size and weight replaced, so the family and
// other traits carry over. The pairs are written by hand; a size changed in a widget does not
// follow here.
QList<QFont> HomeScreen::firstPaintFonts(const QFont &base)
{
    static const std::pair<int, int> kSizesAndWeights[] = {
        {14, QFont::Normal},   {13, QFont::Medium}, {24, QFont::DemiBold}, {12, QFont::Normal}, {11, QFont::Normal},
        {13, QFont::DemiBold}, {14, QFont::Medium}, {16, QFont::Bold},     {13, QFont::Normal}, {11, QFont::DemiBold},
        {12, QFont::DemiBold}, {14, QFont::DemiBold}, {16, QFont::DemiBold}, {18, QFont::DemiBold}};
    QList<QFont> fonts;
    for (const auto &[pixels, weight] : kSizesAndWeights) {
        QFont font = base;
        font.setPixelSize(pixels);
        font.setWeight(QFont::Weight(weight));
        fonts << font;
    }
    return fonts;
}

// After a restart the restored tab that was in front before it comes to the front in its
// view (the workspace it sits in), else the first of the cloud's sessions, and its terminal
// takes the keys once its login is in; not when the person went to another view or tab first.
void HomeScreen::frontRestoredTab(const QString &tabId, bool wasInFront)
{
    // The tab may have been closed between its restore and this signal; then there is nothing to
    // bring forward.
    const TerminalTab *tab = _d.tabs.state().tab(tabId);
    if (!tab)
        return;
    // Holds the view and active tab this method last set. The first restored tab comes forward
    // whatever its flag, provided the initial view is still selected. A later one replaces it only
    // if it was in front before the restart and both values are unchanged, which shows that nobody
    // has moved since.
    if (_restoreFront) {
        const bool untouched = _restoreFront->first == _d.sidebarView.state() && _restoreFront->second == _d.tabs.state().activeTabId;
        if (!wasInFront || !untouched)
            return;
    } else if (_d.sidebarView.state() != navigation::kInitialSidebarView) {
        return;
    }
    const bool grid = _d.tabs.gridLayout();
    // In grid layout the id in front is that of the grid, not of the tab, for a workspace as for
    // the hosts.
    if (tab->workspaceId) {
        _d.workspaces.select(*tab->workspaceId);
        _d.tabs.setActiveTab(grid ? tab_ids::gridWorkspace(*tab->workspaceId) : tabId);
        _d.sidebarView.set(views::kWorkspaces);
    } else {
        _d.tabs.setActiveTab(grid ? tab_ids::kGridHosts : tabId);
        _d.sidebarView.set(views::kHosts);
    }
    // Read back from the notifiers rather than from the values passed in, so the next comparison
    // is with what they really hold.
    _restoreFront = std::pair(_d.sidebarView.state(), _d.tabs.state().activeTabId);
}

// Each load reports its own failure; one failing leaves the others running.
void HomeScreen::startLoads()
{
    // Both the constructor's deferred step and the first paint may call this; the flag lets only
    // the first through.
    if (_loadsStarted)
        return;
    _loadsStarted = true;
    // The account's lists load, and the event socket's changes reach them, while shown.
    _d.events.attach();
    _tasks.start(_d.update.refreshOnce(), QStringLiteral("updates"), QStringLiteral("version.refreshManifest"));
    _tasks.start(checkSsoConversionPrompt(), QStringLiteral("auth"), QStringLiteral("home.ssoConversionPrompt"));
}

// Once per home screen: a personal account whose e-mail domain belongs to a company
// may move to the company's single sign-on, then signs in again with it.
QCoro::Task<> HomeScreen::checkSsoConversionPrompt()
{
    const TaskScope::Guard guard = _tasks.guard();
    if (_ssoPromptChecked || _ssoPromptShowing)
        co_return;
    // Set before the first wait, so a second call during the request stops above. It is not
    // cleared on failure, so this screen asks no more than once.
    _ssoPromptChecked = true;
    const std::optional<User> user = _d.auth.state().user;
    if (!user || user->isCompanyWorker())
        co_return;
    try {
        const SsoConversionStatus status = co_await guard(_d.auth.ssoConversionStatus());
        if (!status.eligible)
            co_return;
        _ssoPromptShowing = true;
        const bool move = co_await guard(askSsoConversion(status.companyName));
        _ssoPromptShowing = false;
        if (!move)
            co_return;
        co_await guard(_d.auth.convertToCompanyWorker());
        // Stored before the sign-out starts, since the screen may go along with the session and
        // nothing here runs after it.
        _d.pendingSsoEmail.set(user->email);
        co_await _d.auth.logout();
    } catch (const std::exception &failure) {
        reportFailure(failure, QStringLiteral("auth"), QStringLiteral("home.ssoConversionPrompt"));
        // After a cancel the members and the toast's parent may be gone, so only the report above
        // is made.
        if (guard.cancelled())
            co_return;
        _ssoPromptShowing = false;
        AppToast::error(this, _d.settings.state(), l10n().couldNotMoveAccountToCompanySso());
    }
}

QCoro::Task<bool> HomeScreen::askSsoConversion(std::optional<QString> companyName)
{
    auto *dialog = new SsoConversionDialog(std::move(companyName), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Not accepted when the dialog goes with the screen.
    FirstOutcome<bool>::Arm arm = [dialog](QObject *context, FirstOutcome<bool>::Settle settle) {
        // An ordinary close emits finished and then, because of delete-on-close, destroyed, so
        // settle is called twice: the person's answer first, the false second. When the dialog is
        // deleted without being closed, only the second call comes.
        QObject::connect(dialog, &QDialog::finished, context,
                         [settle](int result) { settle(result == QDialog::Accepted); });
        QObject::connect(dialog, &QObject::destroyed, context, [settle] { settle(false); });
    };
    dialog->open();
    co_return co_await FirstOutcome<bool>(arm, -1, false);
}

void HomeScreen::leaveUnlistedView()
{
    // A view is left only if it is registered, asks for this with leaveWhenUnlisted and has a
    // listed function that now says no. Without such a function it counts as listed.
    const FeatureView *view = _d.features.view(_d.sidebarView.state());
    if (!view || !view->leaveWhenUnlisted || !view->listed || view->listed())
        return;
    // This often runs inside the sidebar notifier's own change signal; waiting a turn keeps a
    // second change from starting while the first is still being delivered.
    queueMicrotask(this, [this] { _d.sidebarView.set(views::kDashboard); });
}

bool HomeScreen::gridMode() const
{
    // True only when all of these hold: the hosts view, the grid setting, the grid's own id in
    // front, and at least one SSH tab in the hosts group. SFTP tabs alone make no grid.
    const TabsState &tabs = _d.tabs.state();
    if (_d.sidebarView.state() != views::kHosts || _d.hostTerminalLayout.state() != kGrid
        || tabs.activeTabId != tab_ids::kGridHosts)
        return false;
    return std::any_of(tabs.tabs.begin(), tabs.tabs.end(), [](const TerminalTab &tab) {
        return tab.group == tab_ids::kHostsGroup && tab.type == QLatin1String("ssh");
    });
}

// One surface per tab, made when the tab appears and dropped when it goes; every
// other change only moves or hides them. An SSH tab's view is made, and connects, when
// it is first shown; the hidden ones follow once the first attempt in front is over, so
// after a restart of many tabs the one in front has the machine to itself first.
void HomeScreen::syncSurfaces()
{
    const TabsState &tabs = _d.tabs.state();
    QSet<QString> present;
    bool deferred = false;
    for (const TerminalTab &tab : tabs.tabs) {
        present.insert(tab.tabId);
        TerminalSurface *surface = _surfaces.value(tab.tabId);
        if (!surface) {
            surface = new TerminalSurface(tab, _views, _area, true);
            // Hidden until layoutContent or the workspaces panel gives it a place, so it cannot
            // flash at the default position.
            surface->hide();
            connect(surface, &TerminalSurface::closeRequested, this,
                    [this](const QString &tabId) { _d.tabs.removeTab(tabId); });
            if (SshTerminalView *view = surface->sshView()) {
                const SshTerminalConnection *connection = &view->connection();
                // Any connection that leaves Connecting, whether it succeeded or failed, sets the
                // builder going for the views still unbuilt. Capturing the raw pointer works
                // because the connection itself is the sender.
                connect(connection, &SshTerminalConnection::stateChanged, this, [this, connection] {
                    if (connection->status() != SshTerminalConnection::Status::Connecting && !_viewBuilder.isActive())
                        _viewBuilder.start();
                });
                deferred = true;
            }
            _surfaces.insert(tab.tabId, surface);
        }
        // Runs for old surfaces as well as new ones, so changes to a tab that keeps its id reach
        // its surface.
        surface->setTab(tab);
    }
    for (auto it = _surfaces.begin(); it != _surfaces.end();) {
        if (present.contains(it.key())) {
            ++it;
            continue;
        }
        // The removal may have begun with this surface's own closeRequested signal, so it is
        // hidden now and deleted only once control is back in the event loop. erase returns the
        // next entry, which is why this branch does not advance the iterator.
        it.value()->hide();
        it.value()->deleteLater();
        it = _surfaces.erase(it);
    }
    // Comes after the removal, so the layout meets only surfaces whose tabs exist.
    layoutContent();
    // After the panels placed the new tabs (the workspaces panel on the next turn).
    if (deferred)
        queueMicrotask(this, [this] {
            // The workspaces panel places its new tabs first: the one it shows starts its login.
            if (_workspacePanel)
                _workspacePanel->renderPending();
            // If an attempt is still running in front, nothing starts here: the stateChanged
            // handler above starts the builder when that attempt ends.
            if (!frontAttemptRunning())
                _viewBuilder.start();
        });
}

// A shown SSH view with its login, still in its first attempt: the hidden ones wait for it.
bool HomeScreen::frontAttemptRunning() const
{
    // A shown view without credentials does not count, so a tab still waiting for its login holds
    // up none of the others.
    return std::any_of(_surfaces.cbegin(), _surfaces.cend(), [](const TerminalSurface *surface) {
        const SshTerminalView *view = surface->sshView();
        return view && view->built() && view->isVisible() && view->connection().tab().credentials
            && view->connection().status() == SshTerminalConnection::Status::Connecting;
    });
}

// The columns and rows of the SSH terminal in front, once it is shown and built.
std::optional<std::pair<int, int>> HomeScreen::frontTerminalSize() const
{
    // With several terminals tiled, whichever comes first in _surfaces gives the size.
    for (const TerminalSurface *surface : _surfaces) {
        const SshTerminalView *view = surface->sshView();
        if (view && view->built() && view->isVisible())
            return std::pair(view->connection().columns(), view->connection().rows());
    }
    return std::nullopt;
}

void HomeScreen::buildNextHiddenView()
{
    // Builds at most one view per tick, in tab order. With three unbuilt views, ticks one to three
    // build one each, and the fourth finds none and stops the timer. syncSurfaces starts it again
    // for new tabs.
    for (const TerminalTab &tab : _d.tabs.state().tabs) {
        TerminalSurface *surface = _surfaces.value(tab.tabId);
        SshTerminalView *view = surface ? surface->sshView() : nullptr;
        if (view && !view->built()) {
            // Its shell opens at the size it will be shown at, not at 80×24 until then.
            if (const std::optional<std::pair<int, int>> size = frontTerminalSize())
                view->connection().session().resize(size->first, size->second);
            view->build();
            return;
        }
    }
    _viewBuilder.stop();
}

// The selected view's panel, or the hosts view's tab in front (its SSH tabs tiled when
// the grid id is in front). The workspaces view is its panel: it places the surfaces of
// workspace tabs itself.
void HomeScreen::layoutContent()
{
    // Everything is worked out afresh from the current state on each call, so it can be called at
    // any time and in any order with other changes. Positions are in the coordinates of _area, the
    // parent of the panel, the bar and the surfaces.
    const QRect area = _area->rect();
    const QString &view = _d.sidebarView.state();
    const TabsState &tabs = _d.tabs.state();
    const bool hostsGrid = gridMode();
    const TerminalTab *active = tabs.tab(tabs.activeTabId);
    const bool workspaceView = view == views::kWorkspaces;
    QRect body = area;
    const bool barShown = view == views::kHosts && TerminalTabBar::hasTabs(tabs.tabs, view);
    if (barShown) {
        TerminalTabBar *bar = terminalTabBar();
        bar->setGeometry(area.x(), area.y(), area.width(), bar->height());
        bar->show();
        // setTop moves the upper edge and leaves the lower one: with an area 600 high and a bar of
        // 40, the body starts at 40 and is 560 high.
        body.setTop(area.top() + bar->height());
    } else if (_tabBar) {
        _tabBar->hide();
    }

    // The panel shows for the workspaces view and whenever the view's own content id is in front.
    // Otherwise it gives way to the grid or to an active tab of this view; an active tab of
    // another group leaves it visible.
    bool panelVisible = true;
    if (!workspaceView && tabs.activeTabId != tab_ids::content(view))
        panelVisible = hostsGrid ? false : !(active && active->group == view);
    _content->setGeometry(body);
    _content->setVisible(panelVisible);

    QList<TerminalSurface *> gridSurfaces;
    for (const TerminalTab &tab : tabs.tabs) {
        TerminalSurface *surface = _surfaces.value(tab.tabId);
        // Surfaces of workspace tabs are neither shown nor hidden here; touching them would undo
        // what the workspaces panel has placed.
        if (!surface || tab.group == tab_ids::kWorkspacesGroup)
            continue;
        if (hostsGrid && tab.type == QLatin1String("ssh")) {
            gridSurfaces.append(surface);
            continue;
        }
        // The active tab fills the body if the layout is "tabs". An SFTP tab does so in any
        // layout, since the grid takes SSH tabs only.
        const bool hostsTab = !hostsGrid && tab.group == view && !workspaceView && tab.tabId == tabs.activeTabId
            && (_d.hostTerminalLayout.state() == QLatin1String("tabs") || tab.type == QLatin1String("sftp"));
        surface->setFramed(false);
        if (hostsTab) {
            surface->setGeometry(body);
            surface->show();
            surface->raise();
        } else {
            surface->hide();
        }
    }
    // Without grid tabs the list is empty and the loop below does nothing. The column limit is
    // read on each pass, so a changed setting takes effect through the settings connection.
    const TerminalGridLayout cells = TerminalGridLayout::compute(
        int(gridSurfaces.size()), body.size(),
        _d.settings.state().value(QStringLiteral("terminalMaxColumns"), QStringLiteral("auto")));
    for (int i = 0; i < gridSurfaces.size(); ++i) {
        TerminalSurface *surface = gridSurfaces.at(i);
        surface->setFramed(true);
        // There may be fewer cells than surfaces; those beyond the last cell are hidden rather
        // than left at an old place.
        if (i < cells.cells.size()) {
            // Cells are counted from the body's corner: under a bar 40 high, the cell at (0, 0)
            // goes to (0, 40).
            surface->setGeometry(cells.cells.at(i).translated(body.topLeft()));
            surface->show();
            surface->raise();
        } else {
            surface->hide();
        }
    }
    // The surfaces were raised above, so the bar has to follow to stay over them. The notice is a
    // sibling of _area, not of the surfaces, and is raised among the children of _body.
    if (_tabBar)
        _tabBar->raise();
    _updateNotice->raise();
}

// An id that is not in the loaded list does nothing. The host is handed to the task by value,
// since the list can change while the task waits.
void HomeScreen::openHost(qint64 hostId, const QString &kind)
{
    for (const Host &host : _d.lists.hosts().state())
        if (host.id == hostId) {
            _tasks.start(openHostInWorkspace(host, kind), QStringLiteral("hosts"), QStringLiteral("hosts.connect"));
            return;
        }
}

// Into the selected workspace; an account without any gets one first.
QCoro::Task<> HomeScreen::openHostInWorkspace(Host host, QString kind)
{
    const TaskScope::Guard guard = _tasks.guard();
    std::optional<Workspace> workspace = _d.workspaces.state().selectedWorkspace();
    if (!workspace) {
        const bool created = co_await guard(_d.workspaces.create(QStringLiteral("Default")));
        if (!created)
            co_return;
        // Read again because the state has changed during the wait. If no workspace is selected
        // even now, the host is not opened.
        workspace = _d.workspaces.state().selectedWorkspace();
    }
    if (!workspace)
        co_return;
    _d.workspaces.select(*workspace);
    // The view is switched before the tab is made, so the new tab appears in a view that is
    // already in front.
    _d.sidebarView.set(views::kWorkspaces);
    // Only the exact kind "sftp" opens files; every other value connects a terminal.
    if (kind == QLatin1String("sftp"))
        _d.tabs.openSftp(host, workspace->id);
    else
        co_await _d.tabs.connectHost(host, workspace->id);
}

void HomeScreen::renderBanner()
{
    const std::optional<MaintenanceNotice> &notice = _d.runtimeConfig.state().maintenanceNotice;
    // All four conditions are needed. When one fails, the banner is only hidden and keeps its last
    // text and colours until the next notice that is shown.
    const bool shown = notice && notice->enabled && !notice->message.isEmpty() && notice->targets();
    _banner->setVisible(shown);
    if (!shown)
        return;
    const QColor color = severityColor(notice->severity);
    _banner->setText(bannerText(*notice));
    // Each arg call fills every place of the lowest marker left, so the last one sets both text
    // and border colour. For "info", #6366F1 becomes 99, 102 and 241 in the faint background.
    _banner->setStyleSheet(QStringLiteral("QLabel { background: rgba(%1, %2, %3, 30); color: %4;"
                                          " border-bottom: 1px solid %4; padding: 8px 16px; font-weight: 500; }")
                               .arg(color.red())
                               .arg(color.green())
                               .arg(color.blue())
                               .arg(color.name()));
}

void HomeScreen::renderUpdateNotice()
{
    const UpdateState &update = _d.update.state();
    const QString position =
        normalizeToastPosition(_d.settings.state().value(QStringLiteral("message_toast_position")));
    // Checking that available is set also covers the dereference below. The position "off" hides
    // this notice along with the toasts it is named for.
    const bool shown = update.outdated && update.available && update.available != _dismissedUpdateVersion
        && position != QLatin1String("off");
    _updateNotice->setVisible(shown);
    if (!shown)
        return;
    _updateText->setText(l10n().tarvexVersionReady(*update.available));
    // Placed after the text is set, because the height depends on how the text wraps.
    placeUpdateNotice();
}

void HomeScreen::placeUpdateNotice()
{
    const QString position =
        normalizeToastPosition(_d.settings.state().value(QStringLiteral("message_toast_position")));
    // In a body 1000 wide this gives 340 and, on the right, x = 1000 - 18 - 340 = 642. In one 300
    // wide it gives 264, which leaves 18 on either side. A body narrower than both margins would
    // give a negative width, so that is cut to 0.
    const int width = std::min(kNoticeMaxWidth, _body->width() - 2 * kNoticeMargin);
    _updateNotice->setFixedWidth(std::max(0, width));
    // The width has to be fixed first: adjustSize then finds the height of the wrapped text, which
    // the bottom positions need. In a body 700 high, a notice of 90 sits at y = 700 - 42 - 90 =
    // 568.
    _updateNotice->adjustSize();
    const QSize size = _updateNotice->size();
    const bool left = position == QLatin1String("top-left") || position == QLatin1String("bottom-left");
    const bool bottom = position == QLatin1String("bottom-left") || position == QLatin1String("bottom-right");
    const int x = left ? kNoticeMargin : _body->width() - kNoticeMargin - size.width();
    const int y = bottom ? _body->height() - kNoticeBottomMargin - size.height() : kNoticeMargin;
    _updateNotice->move(x, y);
    _updateNotice->raise();
}

// The targets functions turn the tab state into an id or nothing, and nothing means that the key
// has no effect. Failures are reported without a toast.
void HomeScreen::runShortcut(const AppShortcut &shortcut)
{
    namespace targets = shortcut_targets;
    using A = AppShortcut::Action;
    const TabsState &tabs = _d.tabs.state();
    // Null when no SSH tab is active, when its surface does not exist, or when that surface has no
    // terminal to give; the cases below check for it.
    const auto activeTerminal = [this, &tabs]() -> TerminalWidget * {
        const std::optional<QString> id = targets::activeSshTerminal(tabs);
        TerminalSurface *surface = id ? _surfaces.value(*id) : nullptr;
        return surface ? surface->terminal() : nullptr;
    };
    try {
        switch (shortcut.action) {
        case A::CloseTab:
            if (const auto id = targets::closeActive(tabs))
                _d.tabs.removeTab(*id);
            break;
        case A::SwitchToTab:
            if (const auto id = targets::switchTo(tabs, shortcut.value))
                _d.tabs.setActiveTab(*id);
            break;
        case A::CycleTab:
            if (const auto id = targets::cycle(tabs, shortcut.value))
                _d.tabs.setActiveTab(*id);
            break;
        case A::FontBigger:
            _d.settings.bumpFontSize(1);
            break;
        case A::FontSmaller:
            _d.settings.bumpFontSize(-1);
            break;
        case A::FontReset:
            _d.settings.resetFontSize();
            break;
        case A::ClearTerminal:
            if (TerminalWidget *terminal = activeTerminal())
                terminal->clear();
            break;
        case A::Scroll:
            if (TerminalWidget *terminal = activeTerminal()) {
                // Only the sign counts: below zero goes to the top, zero and above to the bottom.
                if (shortcut.value < 0)
                    terminal->scrollToTop();
                else
                    terminal->scrollToBottom();
            }
            break;
        case A::OpenSettings:
            // Runs after the key event has been dealt with, and so outside this try; a failure to
            // open the page is reported by the portal task.
            queueMicrotask(this, [this] {
                home_actions::openSettings(this, _d, _tasks, QStringLiteral("shortcuts.openSettings"), false);
            });
            break;
        }
    } catch (const std::exception &failure) {
        reportFailure(failure, QStringLiteral("shortcuts"), QStringLiteral("shortcuts.run"));
    }
}

// Only keys that no focused widget took arrive here: a terminal keeps its own.
void HomeScreen::keyPressEvent(QKeyEvent *event)
{
    if (const std::optional<AppShortcut> shortcut = AppShortcut::forKey(event->keyCombination())) {
        runShortcut(*shortcut);
        // Accepted even if the shortcut found nothing to act on, so a known key is not passed on
        // to the parent.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void HomeScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first show takes the focus; on later ones it stays with the widget that had it.
    if (!_focusTaken) {
        _focusTaken = true;
        setFocus();
    }
    placeUpdateNotice();
}

// The trace's mark once the whole window of the first paint has gone out.
void HomeScreen::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    if (_painted)
        return;
    _painted = true;
    // Waits until this paint event is over, so that starting the loads does not delay the first
    // picture. The constructor may have started them already, in which case the call does nothing.
    queueMicrotask(this, [this] {
        qCDebug(lcStartupTrace) << "home screen painted";
        startLoads();
    });
}

void HomeScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Placed a turn later, when the layout has settled and _body has the size the position is
    // measured from. A hidden notice is skipped, since renderUpdateNotice places it whenever it
    // shows it.
    if (_updateNotice->isVisible())
        queueMicrotask(this, [this] { placeUpdateNotice(); });
}

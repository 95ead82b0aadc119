/*
 * Keeps the terminals of all workspaces alive while showing those of the selected one. The user's
 * actions change the shared notifiers; their changes are gathered into one queued render, which
 * chooses between spinner, message, single view and grid. A surface belongs to one parent at a
 * time and is moved between the single view, the grid and a hidden layer instead of being made
 * again, so its session goes on. Because such moves disturb the keyboard focus, render notes the
 * focused widget first and gives the focus back at the end. Dialogs and cloud requests run as
 * coroutines in the panel's task scope.
 */
#include "features/workspaces/workspace_panel.h"

#include "core/async.h"
#include "l10n/localization_scope.h"
#include "inventory/hosts_notifier.h"
#include "settings/settings_notifier.h"
#include "features/terminal/tabs_notifier.h"
#include "features/workspaces/workspace_grid_settings_notifier.h"
#include "features/workspaces/workspaces_notifier.h"
#include "features/workspaces/terminal_surface.h"
#include "features/workspaces/workspace_choice_dialog.h"
#include "features/workspaces/workspace_grid_view.h"
#include "features/workspaces/workspace_host_picker.h"
#include "features/workspaces/workspace_list_strip.h"
#include "features/workspaces/workspace_terminal_strip.h"
#include "ui/app_toast.h"
#include "ui/busy_spinner.h"
#include "ui/line_icons.h"
#include "ui/confirm_dialog.h"
#include "ui/dialog_outcome.h"
#include "features/terminal/terminal_widget.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace {

const QString kWorkspacesArea = QStringLiteral("workspaces");

// Trimmed text of an accepted name dialog; none when cancelled or blank. The dialog
// is read before it goes, so it is deleted here, not on close.
QCoro::Task<std::optional<QString>> askName(QWidget *parent, QString title, QString action, QString initial,
                                            std::optional<QString> fieldLabel, std::optional<QString> hint)
{
    QPointer<WorkspaceNameDialog> dialog = new WorkspaceNameDialog(title, action, parent, initial, fieldLabel, hint);
    const int result = co_await dialogOutcome(dialog);
    if (!dialog)
        co_return std::nullopt;
    const QString name = dialog->name();
    dialog->deleteLater();
    if (result != QDialog::Accepted || name.isEmpty())
        co_return std::nullopt;
    co_return name;
}

} // namespace

WorkspacePanel::WorkspacePanel(WorkspacePanelDependencies dependencies, QWidget *parent)
    : QWidget(parent),
      _d(std::move(dependencies)),
      _listStrip(nullptr),
      _terminalStrip(nullptr),
      _canvas(new QWidget),
      _message(new QWidget),
      _messageIcon(new QLabel),
      _messageTitle(new QLabel),
      _messageSubtitle(new QLabel),
      _spinner(new BusySpinner(28)),
      _single(new QWidget),
      _grid(new WorkspaceGridView),
      _keepAlive(new QWidget)
{
    setObjectName(QStringLiteral("workspacePanel"));
    _listStrip = new WorkspaceListStrip(
        _d.workspaces,
        {[this](const Workspace &workspace) { selectWorkspace(workspace); },
         [this] { _tasks.start(addWorkspace(), kWorkspacesArea, QStringLiteral("workspaces.add")); },
         [this](const Workspace &workspace) {
             _tasks.start(renameWorkspace(workspace), kWorkspacesArea, QStringLiteral("workspaces.rename"));
         },
         [this](const Workspace &workspace) {
             _tasks.start(deleteWorkspace(workspace), kWorkspacesArea, QStringLiteral("workspaces.delete"));
         },
         [this](const Workspace &workspace, int toIndex) {
             // Panel, guard, workspace and index go in as parameters, which live in the
             // coroutine's frame. Captures would belong to the lambda object, which is destroyed
             // when this statement ends.
             _tasks.start(
                 [](WorkspacePanel *panel, TaskScope::Guard guard, Workspace moved, int index) -> QCoro::Task<> {
                     const bool done = co_await guard(panel->_d.workspaces.move(moved, index));
                     if (!done && panel->_d.workspaces.state().error)
                         AppToast::error(panel, panel->_d.settings.state(), *panel->_d.workspaces.state().error);
                 }(this, _tasks.guard(), workspace, toIndex),
                 kWorkspacesArea, QStringLiteral("workspaces.move"));
         }});
    // Evaluated on each click, so the actions built on it use the workspace selected at that
    // moment, and do nothing when there is none.
    const auto selected = [this]() -> std::optional<qint64> {
        const std::optional<Workspace> workspace = _d.workspaces.state().selectedWorkspace();
        return workspace ? std::optional(workspace->id) : std::nullopt;
    };
    _terminalStrip = new WorkspaceTerminalStrip(
        _d.tabs, _d.gridSettings,
        {[this, selected](const QString &id) {
             if (const auto workspace = selected())
                 selectTab(*workspace, id);
         },
         [this](const TerminalTab &tab) { _tasks.start(renameTab(tab), kWorkspacesArea, QStringLiteral("workspaces.renameTab")); },
         [this](const TerminalTab &tab) {
             _tasks.start(confirmDeleteTab(tab), kWorkspacesArea, QStringLiteral("workspaces.deleteTab"));
         },
         [this, selected] {
             if (const auto workspace = selected())
                 _d.tabs.openLocalTerminal(*workspace);
         },
         [this, selected] {
             if (const auto workspace = selected())
                 _tasks.start(openFromHostPicker(*workspace, false), kWorkspacesArea, QStringLiteral("workspaces.openSsh"));
         },
         [this, selected] {
             if (const auto workspace = selected())
                 _tasks.start(openFromHostPicker(*workspace, true), kWorkspacesArea, QStringLiteral("workspaces.openSftp"));
         },
         [this, selected](const QString &layout) {
             if (const auto workspace = selected())
                 setLayout(*workspace, layout);
         }});

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_listStrip);
    column->addWidget(_terminalStrip);
    column->addWidget(_canvas, 1);

    _canvas->setObjectName(QStringLiteral("workspaceCanvas"));
    _canvas->installEventFilter(this);
    for (QWidget *child : {_message, _spinner, _single, static_cast<QWidget *>(_grid), _keepAlive})
        child->setParent(_canvas);
    _single->setObjectName(QStringLiteral("workspaceSingleView"));
    _keepAlive->setObjectName(QStringLiteral("workspaceKeepAlive"));
    _keepAlive->setGeometry(0, 0, 1, 1);
    // Children of a hidden widget are not shown, so surfaces parked here stay off screen while
    // they go on existing.
    _keepAlive->hide();
    _message->setObjectName(QStringLiteral("workspaceMessage"));
    auto *messageColumn = new QVBoxLayout(_message);
    messageColumn->setSpacing(8);
    messageColumn->addStretch(1);
    _messageIcon->setAlignment(Qt::AlignCenter);
    messageColumn->addWidget(_messageIcon);
    QFont titleFont = _messageTitle->font();
    titleFont.setPixelSize(16);
    titleFont.setWeight(QFont::DemiBold);
    _messageTitle->setFont(titleFont);
    _messageTitle->setObjectName(QStringLiteral("workspaceMessageTitle"));
    QFont subtitleFont = _messageSubtitle->font();
    subtitleFont.setPixelSize(13);
    _messageSubtitle->setFont(subtitleFont);
    for (QLabel *label : {_messageTitle, _messageSubtitle}) {
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        // Subtitles can carry an error text from the state; as plain text it is shown letter by
        // letter, without markup being read.
        label->setTextFormat(Qt::PlainText);
        label->setForegroundRole(QPalette::PlaceholderText);
        messageColumn->addWidget(label);
    }
    messageColumn->addStretch(1);

    // Remembers the last focused widget inside the canvas. Focus moving elsewhere, or to nothing,
    // leaves it as it was, so heldFocus can fall back on it.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (now && _canvas->isAncestorOf(now))
            _lastFocus = now;
    });
    for (Notifier *watched : std::initializer_list<Notifier *>{&_d.tabs, &_d.workspaces, &_d.layout, &_d.gridSettings, &_d.expanded})
        connect(watched, &Notifier::changed, this, &WorkspacePanel::scheduleRender);
    followLocale(this, [this] { scheduleRender(); });
    // Made when first needed, it takes in the tabs opened before it.
    scheduleRender();
}

// An entry whose tab was closed or now belongs to another workspace counts as none. It stays in
// the map, so callers have to ask here rather than read the map.
std::optional<QString> WorkspacePanel::expandedTab(qint64 workspaceId) const
{
    const QHash<qint64, QString> &expanded = _d.expanded.state();
    const auto entry = expanded.constFind(workspaceId);
    if (entry == expanded.cend())
        return std::nullopt;
    const TerminalTab *tab = _d.tabs.state().tab(*entry);
    if (!tab || tab->workspaceId != workspaceId)
        return std::nullopt;
    return *entry;
}

void WorkspacePanel::setExpanded(qint64 workspaceId, std::optional<QString> tabId)
{
    QHash<qint64, QString> expanded = _d.expanded.state();
    if (tabId)
        expanded.insert(workspaceId, *tabId);
    else
        expanded.remove(workspaceId);
    _d.expanded.set(std::move(expanded));
}

// The entry to put in front when none is chosen: the grid if the layout is grid and a terminal
// exists, else the first tab, else the group's content id. For a workspace with two tabs of which
// none is a terminal, the grid layout still gives the first tab.
QString WorkspacePanel::defaultActiveTab(qint64 workspaceId, const QList<TerminalTab> &tabs, bool gridLayout)
{
    const bool anyTerminal =
        std::any_of(tabs.begin(), tabs.end(), [](const TerminalTab &tab) { return tab.isTerminal(); });
    if (gridLayout && anyTerminal)
        return tab_ids::gridWorkspace(workspaceId);
    if (!tabs.isEmpty())
        return tabs.first().tabId;
    return tab_ids::content(tab_ids::kWorkspacesGroup);
}

QList<TerminalTab> WorkspacePanel::tabsOf(qint64 workspaceId) const
{
    // The tabs are copied in their order in the state, so callers may close or change tabs while
    // walking the result.
    QList<TerminalTab> tabs;
    for (const TerminalTab &tab : _d.tabs.state().tabs)
        if (tab.group == tab_ids::kWorkspacesGroup && tab.workspaceId == workspaceId)
            tabs.append(tab);
    return tabs;
}

void WorkspacePanel::selectWorkspace(const Workspace &workspace)
{
    _d.workspaces.select(workspace);
    // A workspace chosen anew starts with no card expanded; the active tab is set last, once the
    // selection and the expansion it is shown with are in place.
    setExpanded(workspace.id, std::nullopt);
    _d.tabs.setActiveTab(defaultActiveTab(workspace.id, tabsOf(workspace.id), _d.tabs.gridLayout()));
}

void WorkspacePanel::selectTab(qint64 workspaceId, const QString &id)
{
    // Choosing the grid entry brings back the tiled view; choosing a single tab keeps the expanded
    // card for the return to the grid.
    if (id == tab_ids::gridWorkspace(workspaceId))
        setExpanded(workspaceId, std::nullopt);
    _d.tabs.setActiveTab(id);
}

void WorkspacePanel::setLayout(qint64 workspaceId, const QString &layout)
{
    if (layout == _d.layout.state())
        return;
    queueMicrotask(this, [this, workspaceId, layout] {
        _d.layout.set(layout);
        _d.settings.updateTerminalLocal({{QStringLiteral("terminalDefaultLayout"), layout}});
        const QList<TerminalTab> tabs = tabsOf(workspaceId);
        const bool anyTerminal =
            std::any_of(tabs.begin(), tabs.end(), [](const TerminalTab &tab) { return tab.isTerminal(); });
        // Without the grid, or without a terminal for it, the last tab comes to the front, where
        // defaultActiveTab takes the first: with A, B, C this gives C.
        if (layout == QLatin1String("grid") && anyTerminal)
            _d.tabs.setActiveTab(tab_ids::gridWorkspace(workspaceId));
        else
            _d.tabs.setActiveTab(tabs.isEmpty() ? tab_ids::content(tab_ids::kWorkspacesGroup) : tabs.last().tabId);
    });
}

void WorkspacePanel::toggleExpanded(const QString &tabId)
{
    // The signal comes from a surface that the following render may move to another parent, so the
    // work waits until the signal's handlers are done; the tab may have closed by then.
    queueMicrotask(this, [this, tabId] {
        const TerminalTab *tab = _d.tabs.state().tab(tabId);
        if (!tab || !tab->workspaceId)
            return;
        const qint64 workspace = *tab->workspaceId;
        setExpanded(workspace, expandedTab(workspace) == tabId ? std::nullopt : std::optional(tabId));
        // Draws at once and clears the pending flag, so a render queued by the change above finds
        // nothing left to do.
        render();
    });
}

void WorkspacePanel::scheduleRender()
{
    if (_renderPending)
        return;
    // Set until the next render: with tabs, workspaces and layout changing in a row, the first
    // queues the microtask and the other two return early.
    _renderPending = true;
    queueMicrotask(this, [this] { renderPending(); });
}

void WorkspacePanel::renderPending()
{
    if (_renderPending)
        render();
}

void WorkspacePanel::showMessage(const QString &title, const QString &subtitle, bool alert)
{
    _messageIcon->setPixmap(lineIcon(alert ? LineIcon::Warning : LineIcon::Terminal,
                                     palette().color(QPalette::PlaceholderText), 32)
                                .pixmap(32, 32));
    _messageTitle->setText(title);
    _messageSubtitle->setText(subtitle);
    _message->setGeometry(_canvas->rect());
    _message->show();
    _message->raise();
}

// Every workspace tab not shown lives on in the hidden layer.
void WorkspacePanel::keepAliveExcept(const QSet<QString> &visible)
{
    // Walks the tabs of all workspaces, not just the selected one, so switching workspace parks
    // the surfaces of the one left behind.
    for (const TerminalTab &tab : _d.tabs.state().tabs) {
        if (tab.group != tab_ids::kWorkspacesGroup || !tab.workspaceId || visible.contains(tab.tabId))
            continue;
        TerminalSurface *surface = _d.surface(tab.tabId);
        if (!surface)
            continue;
        if (surface->parentWidget() != _keepAlive)
            surface->setParent(_keepAlive);
        surface->hide();
    }
}

void WorkspacePanel::render()
{
    // Cleared first, so a change made while rendering queues a further render instead of being
    // lost.
    _renderPending = false;
    const WorkspacesState &workspaces = _d.workspaces.state();
    const TabsState &tabs = _d.tabs.state();
    const bool gridLayout = _d.tabs.gridLayout();
    const std::optional<Workspace> selected = workspaces.selectedWorkspace();
    _terminalStrip->setVisible(selected.has_value());
    if (selected)
        _terminalStrip->render(selected->id, _d.layout.state());

    // What held the keyboard in the canvas before anything moves: a card hidden for a
    // moment (taken into the grid, or out of it) has Qt pass the focus on down the chain.
    const QPointer<QWidget> held = heldFocus();
    // Spinner and error page stand in just for an empty list: a reload or a failure with
    // workspaces at hand leaves them on screen.
    if (workspaces.isLoading && workspaces.workspaces.isEmpty()) {
        showOnly(_spinner);
        keepAliveExcept({});
        // Centres the 28 px spinner: a canvas of 800 by 600 puts its corner at 386, 286.
        _spinner->move(_canvas->width() / 2 - 14, _canvas->height() / 2 - 14);
        _spinner->show();
        return;
    }
    if (workspaces.error && workspaces.workspaces.isEmpty()) {
        showOnly(_message);
        keepAliveExcept({});
        showMessage(l10n().unableToLoadWorkspaces(), *workspaces.error, true);
        return;
    }
    if (!selected) {
        showOnly(_message);
        keepAliveExcept({});
        showMessage(l10n().noWorkspaces(), l10n().createWorkspaceToGroupTabs(), false);
        return;
    }
    const qint64 id = selected->id;
    const QList<TerminalTab> own = tabsOf(id);
    const QString gridId = tab_ids::gridWorkspace(id);
    // The grid's id counts as an entry of this workspace beside its own tabs. With neither in
    // front, a queued step picks a default.
    const bool hasEntry = tabs.activeTabId == gridId
        || std::any_of(own.begin(), own.end(), [&](const TerminalTab &tab) { return tab.tabId == tabs.activeTabId; });
    // Only while shown: behind another view the tab in front is that view's (a hosts
    // view's tab chosen there would be taken back at once).
    if (!own.isEmpty() && !hasEntry && isVisible())
        queueMicrotask(this, [this, id] {
            // By the time this runs the selection, the visibility or the active tab may be
            // different, so all are checked again; otherwise a newer choice would be overridden.
            const std::optional<Workspace> still = _d.workspaces.state().selectedWorkspace();
            if (!still || still->id != id || !isVisible())
                return;
            const TabsState &now = _d.tabs.state();
            const QList<TerminalTab> current = tabsOf(id);
            const bool entry = now.activeTabId == tab_ids::gridWorkspace(id)
                || std::any_of(current.begin(), current.end(),
                               [&](const TerminalTab &tab) { return tab.tabId == now.activeTabId; });
            if (!entry)
                _d.tabs.setActiveTab(defaultActiveTab(id, current, _d.tabs.gridLayout()));
        });

    QList<TerminalTab> terminals;
    for (const TerminalTab &tab : own)
        if (tab.isTerminal())
            terminals.append(tab);
    // The grid needs a terminal to show. If its id is active while the workspace has just other
    // tabs, the first of them is shown alone instead.
    const bool gridShown = gridLayout && tabs.activeTabId == gridId && !terminals.isEmpty();
    const TerminalTab *shown = nullptr;
    for (const TerminalTab &tab : own)
        if (tab.tabId == tabs.activeTabId)
            shown = &tab;
    if (!shown && !own.isEmpty())
        shown = &own.first();

    showOnly(own.isEmpty() ? _message : gridShown ? static_cast<QWidget *>(_grid) : _single);
    QSet<QString> visible;
    // Terminals behind an expanded card count as visible too: they stay in the grid, which hides
    // them itself. The workspace's other tabs go to the hidden layer.
    if (gridShown)
        for (const TerminalTab &tab : terminals)
            visible.insert(tab.tabId);
    else if (shown)
        visible.insert(shown->tabId);
    keepAliveExcept(visible);

    if (own.isEmpty()) {
        showMessage(l10n().noTerminalsInWorkspace(), l10n().startHostChooseWorkspace(), false);
        return;
    }
    if (gridShown) {
        QList<TerminalSurface *> cards;
        for (const TerminalTab &tab : terminals)
            if (TerminalSurface *surface = _d.surface(tab.tabId)) {
                // Runs on each render for the same surfaces; without the unique connection a
                // second one would be added and one click would expand and collapse the card at
                // once.
                connect(surface, &TerminalSurface::expandToggled, this, &WorkspacePanel::toggleExpanded,
                        Qt::UniqueConnection);
                cards.append(surface);
            }
        // Sized before the cards go in, as the grid computes their places from its own width and
        // height.
        _grid->setGeometry(_canvas->rect());
        _grid->show();
        const std::optional<QString> expanded = expandedTab(id);
        _grid->setCards(cards, expanded, _d.gridSettings.state());
        if (std::any_of(cards.begin(), cards.end(), [&](TerminalSurface *card) { return keepFocus(held, card); })) {
            _frontTab = gridId;
            return;
        }
        // The grid comes to the front with nothing holding the focus (a start that brought
        // it back): its expanded card, or the first, takes it and is marked, so typing goes
        // somewhere at once. Later renders leave the focus to the user.
        TerminalSurface *first = expanded ? _d.surface(*expanded) : nullptr;
        if (!first || !cards.contains(first))
            first = cards.isEmpty() ? nullptr : cards.first();
        // A pending id equal to the grid's means an earlier try met a terminal still behind its
        // login, so the focus is tried again even though the grid is no longer new.
        if (first && ((gridId != _frontTab && focusIdle()) || _focusPending == gridId))
            focusFront(gridId, first);
        return;
    }
    _single->setGeometry(_canvas->rect());
    _single->show();
    TerminalSurface *surface = _d.surface(shown->tabId);
    if (!surface)
        return;
    if (surface->parentWidget() != _single)
        surface->setParent(_single);
    // The same surface may come from the grid, where it got a frame and an expand state; both are
    // taken back here.
    surface->setFramed(false);
    surface->setExpansion(false, false);
    surface->setGeometry(_single->rect());
    surface->show();
    // If the old focus cannot be kept, a tab newly in front takes it even from a widget elsewhere,
    // unlike the grid, which waits for idle focus. A tab already in front takes it when the focus
    // is idle or its login was being waited for.
    if (keepFocus(held, surface))
        _frontTab = shown->tabId;
    else if (shown->tabId != _frontTab || focusIdle() || shown->tabId == _focusPending)
        focusFront(shown->tabId, surface);
}

// Hides the other views but does not show this one: render does that once the geometry is set. The
// hidden layer is not among them.
void WorkspacePanel::showOnly(QWidget *front)
{
    for (QWidget *view : {_message, _spinner, _single, static_cast<QWidget *>(_grid)})
        if (view != front)
            view->hide();
}

// A click on a button that takes no focus (the layout toggle) gives it to the home
// screen: the card typed into last still counts while nothing else holds the keys.
QWidget *WorkspacePanel::heldFocus() const
{
    // Asks the window, not the application: it names the widget that has the focus within it even
    // while another window is active.
    QWidget *focused = window()->focusWidget();
    if (focused && _canvas->isAncestorOf(focused))
        return focused;
    return focusIdle() ? _lastFocus.data() : nullptr;
}

// The widget that held the focus before a render takes it back when it is still shown
// in the card: the card it was in stays the one typed into.
bool WorkspacePanel::keepFocus(const QPointer<QWidget> &held, TerminalSurface *surface)
{
    // The pointer is null when the widget was deleted meanwhile; a widget in another surface or a
    // hidden one does not get the focus back.
    if (!held || !surface->isAncestorOf(held) || !held->isVisible())
        return false;
    // With the focus settled, a login still waited for must not pull it away later.
    _focusPending.clear();
    if (!held->hasFocus())
        held->setFocus();
    return true;
}

// The focus rests on a container of the panel when nothing in particular holds it, also
// after Qt moved it off a terminal that was hidden for a moment.
bool WorkspacePanel::focusIdle() const
{
    const QWidget *focused = window()->focusWidget();
    return !focused || focused->isAncestorOf(this);
}

void WorkspacePanel::focusFront(const QString &frontId, TerminalSurface *surface)
{
    // Nothing is recorded while hidden, so the tab still counts as new on the next render that is
    // shown.
    if (!isVisible())
        return;
    _frontTab = frontId;
    _focusPending.clear();
    // An SSH terminal behind the wait for its login cannot take the focus yet (Qt gives
    // none to a hidden widget): it takes it on the render after its login came.
    TerminalWidget *terminal = surface->terminal();
    if (terminal && terminal->isVisible())
        terminal->setFocus();
    else if (surface->sshView())
        _focusPending = frontId;
}

void WorkspacePanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Being shown again counts as coming to the front anew: with both ids empty, the next render
    // offers the focus to the tab or card shown.
    _frontTab.clear();
    _focusPending.clear();
    scheduleRender();
}

// The canvas changes size with the panel and when the tab strip shows or goes.
bool WorkspacePanel::eventFilter(QObject *watched, QEvent *event)
{
    // The views have no layout to resize them, so each canvas resize needs a render. The event
    // itself goes on to the canvas.
    if (watched == _canvas && event->type() == QEvent::Resize)
        scheduleRender();
    return QWidget::eventFilter(watched, event);
}

QCoro::Task<> WorkspacePanel::addWorkspace()
{
    const TaskScope::Guard guard = _tasks.guard();
    const std::optional<QString> name =
        co_await guard(askName(this, l10n().addWorkspace(), l10n().create(), QString(), std::nullopt, std::nullopt));
    if (!name)
        co_return;
    _d.tabs.setActiveTab(tab_ids::content(tab_ids::kWorkspacesGroup));
    const bool created = co_await guard(_d.workspaces.create(*name));
    if (created)
        co_return;
    AppToast::error(this, _d.settings.state(), _d.workspaces.state().error.value_or(l10n().couldNotCreateWorkspace()));
}

QCoro::Task<> WorkspacePanel::renameWorkspace(Workspace workspace)
{
    const TaskScope::Guard guard = _tasks.guard();
    const std::optional<QString> name =
        co_await guard(askName(this, l10n().renameWorkspace(), l10n().save(), workspace.name, std::nullopt, std::nullopt));
    if (!name)
        co_return;
    const bool renamed = co_await guard(_d.workspaces.rename(workspace, *name));
    if (renamed)
        co_return;
    AppToast::error(this, _d.settings.state(), _d.workspaces.state().error.value_or(QString()));
}

// The workspace's tabs close (and so end their connections and forget their persisted
// copies) only once the cloud has deleted it: a refused delete leaves them running.
QCoro::Task<> WorkspacePanel::deleteWorkspace(Workspace workspace)
{
    const TaskScope::Guard guard = _tasks.guard();
    const bool confirmed =
        co_await guard(askConfirm(this, l10n().deleteWorkspaceMessage(workspace.name), l10n().delete_(), true));
    if (!confirmed)
        co_return;
    const bool deleted = co_await guard(_d.workspaces.remove(workspace));
    if (!deleted) {
        AppToast::error(this, _d.settings.state(), _d.workspaces.state().error.value_or(QString()));
        co_return;
    }
    setExpanded(workspace.id, std::nullopt);
    // tabsOf returns a copy, so removing tabs does not disturb the loop.
    for (const TerminalTab &tab : tabsOf(workspace.id))
        _d.tabs.removeTab(tab.tabId);
    // The state names the workspace that follows, if there is one; selecting it in full also sets
    // its default tab.
    if (const std::optional<Workspace> next = _d.workspaces.state().selectedWorkspace())
        selectWorkspace(*next);
}

QCoro::Task<> WorkspacePanel::renameTab(TerminalTab tab)
{
    const TaskScope::Guard guard = _tasks.guard();
    const std::optional<QString> name =
        co_await guard(askName(this, l10n().renameTab(), l10n().save(), tab.title, l10n().tabName(), l10n().terminal()));
    if (!name)
        co_return;
    _d.tabs.renameTab(tab.tabId, *name);
}

QCoro::Task<> WorkspacePanel::confirmDeleteTab(TerminalTab tab)
{
    const TaskScope::Guard guard = _tasks.guard();
    const bool confirmed = co_await guard(askConfirm(this, l10n().deleteTabMessage(tab.title), l10n().delete_(), true));
    if (!confirmed)
        co_return;
    _d.tabs.removeTab(tab.tabId);
}

QCoro::Task<> WorkspacePanel::openFromHostPicker(qint64 workspaceId, bool sftp)
{
    const TaskScope::Guard guard = _tasks.guard();
    // The hosts are fetched before the picker opens and read from the state after the wait, so the
    // picker offers what the fetch left there.
    co_await guard(_d.hosts.fetch());
    const std::optional<Host> host = co_await guard(WorkspaceHostPicker::ask(this, _d.hosts.state(), sftp));
    if (!host)
        co_return;
    // SFTP opens without a wait here; an SSH connection is awaited, and nothing of the panel is
    // used after it.
    if (sftp) {
        _d.tabs.openSftp(*host, workspaceId);
        co_return;
    }
    co_await _d.tabs.connectHost(*host, workspaceId);
}

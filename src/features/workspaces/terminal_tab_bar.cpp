/*
 * Turns the state of three notifiers into a row of chips and a layout menu. A change in any of
 * them runs render(), which builds all chips anew instead of editing the old ones. Input goes the
 * other way: a chip's callback or applyLayout() calls a notifier and draws nothing itself,
 * counting on the change signal to lead back to render().
 */
#include "features/workspaces/terminal_tab_bar.h"

#include "config/theme.h"

#include "l10n/localization_scope.h"
#include "features/terminal/tabs_notifier.h"
#include "features/workspaces/scrollable_tab_row.h"
#include "features/workspaces/tab_titles.h"
#include "features/workspaces/tab_chip.h"
#include "ui/menu_popup.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>

namespace {

const QString kHosts = QStringLiteral("hosts");

} // namespace

TerminalTabBar::TerminalTabBar(TabsNotifier &tabs, SidebarViewNotifier &view, HostTerminalLayoutNotifier &layout,
                               QWidget *parent)
    : QWidget(parent), _tabs(tabs), _view(view), _layout(layout), _row(new ScrollableTabRow), _menu(new QToolButton)
{
    setObjectName(QStringLiteral("terminalTabBar"));
    setFixedHeight(36);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 6, 1);
    row->setSpacing(4);
    row->addWidget(_row, 1);
    _menu->setObjectName(QStringLiteral("terminalLayoutMenu"));
    _menu->setAutoRaise(true);
    _menu->setFocusPolicy(Qt::NoFocus);
    _menu->setFixedSize(36, 34);
    // The menu is built on each click, so its check mark, icon colours and texts fit the layout
    // and language of that moment.
    connect(_menu, &QToolButton::clicked, this, [this] {
        auto *menu = new QMenu(this);
        // The menu is a child of the bar, so without this each click would leave one more menu
        // alive until the bar goes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        for (const QString &value : {QStringLiteral("grid"), QStringLiteral("tabs")}) {
            const bool current = _layout.state() == value;
            const bool grid = value == QLatin1String("grid");
            const LineIcon icon = grid ? LineIcon::Grid : LineIcon::List;
            QAction *entry = menu->addAction(
                lineIcon(icon, current ? brand::kAccent : palette().color(QPalette::WindowText), 16),
                grid ? l10n().grid() : l10n().tabs());
            entry->setObjectName(value);
            entry->setCheckable(true);
            entry->setChecked(current);
            if (current)
                menu->setActiveAction(entry);
            connect(entry, &QAction::triggered, this, [this, value] { applyLayout(value); });
        }
        // Lines up the right edges of menu and button, just below the button: a menu 120 wide
        // under the 36 wide button starts at x = 36 - 120 = -84.
        popupMenu(menu, _menu->mapToGlobal(QPoint(_menu->width() - menu->sizeHint().width(), _menu->height())));
    });
    row->addWidget(_menu);
    followLocale(this, [this] { _menu->setToolTip(l10n().terminalLayout()); });
    // The list type is spelled out because the three pointers have different types and a plain
    // braced list could not be deduced.
    for (Notifier *watched : std::initializer_list<Notifier *>{&_tabs, &_view, &_layout})
        connect(watched, &Notifier::changed, this, &TerminalTabBar::render);
    // The signals report only later changes, so the first chips are made by hand.
    render();
}

bool TerminalTabBar::hasTabs(const QList<TerminalTab> &tabs, const QString &view)
{
    return std::any_of(tabs.begin(), tabs.end(), [&view](const TerminalTab &tab) { return tab.group == view; });
}

// Sets the layout, then moves the active tab to one that fits it. For the tabs layout that is the
// active tab if it belongs to the view, else the view's last tab: with a and b in the view and c
// of another view active, b is chosen.
void TerminalTabBar::applyLayout(const QString &layout)
{
    _layout.set(layout);
    const QString view = _view.state();
    if (layout == QLatin1String("grid")) {
        _tabs.setActiveTab(QStringLiteral("grid-") + view);
        return;
    }
    const TabsState &state = _tabs.state();
    QString last;
    for (const TerminalTab &tab : state.tabs)
        if (tab.group == view) {
            if (tab.tabId == state.activeTabId) {
                _tabs.setActiveTab(tab.tabId);
                return;
            }
            last = tab.tabId;
        }
    // Still empty when the view has no tab; the active tab then stays as it is.
    if (!last.isEmpty())
        _tabs.setActiveTab(last);
}

void TerminalTabBar::render()
{
    const QString view = _view.state();
    const TabsState &state = _tabs.state();
    const bool grid = _tabs.gridLayout();
    _menu->setIcon(lineIcon(grid ? LineIcon::Grid : LineIcon::List, palette().color(QPalette::WindowText), 16));
    QList<QWidget *> chips;
    QWidget *current = nullptr;
    TabChip::Spec content{QStringLiteral("chip-content"), view == kHosts ? QStringLiteral("Hosts") : view,
                          LineIcon::Server};
    content.selected = state.activeTabId == tab_ids::content(view);
    // The callbacks run long after render() has returned, so they hold copies of the view and ids,
    // not references to locals or to the tab list.
    content.select = [this, view] { _tabs.setActiveTab(tab_ids::content(view)); };
    chips.append(new TabChip(content));
    if (view == kHosts && grid) {
        TabChip::Spec gridTab{QStringLiteral("chip-grid"), l10n().grid(), LineIcon::Grid};
        gridTab.selected = state.activeTabId == tab_ids::kGridHosts;
        gridTab.select = [this] { _tabs.setActiveTab(tab_ids::kGridHosts); };
        chips.append(new TabChip(gridTab));
    }
    QList<const TerminalTab *> shown;
    for (const TerminalTab &tab : state.tabs)
        if (tab.group == view && (!grid || tab.type == QLatin1String("sftp")))
            shown.append(&tab);
    // Numbers are given among the shown tabs alone, so a terminal left out in grid layout has no
    // effect on the titles. The pointers stay valid because nothing here changes the tab state.
    const QHash<QString, QString> titles = numberedTabTitles(shown);
    for (const TerminalTab *shownTab : shown) {
        const TerminalTab &tab = *shownTab;
        TabChip::Spec spec{QStringLiteral("chip-") + tab.tabId, titles.value(tab.tabId),
                           tab.type == QLatin1String("sftp") ? LineIcon::Folder : LineIcon::Terminal};
        spec.selected = state.activeTabId == tab.tabId;
        spec.select = [this, id = tab.tabId] { _tabs.setActiveTab(id); };
        spec.close = [this, id = tab.tabId] { _tabs.removeTab(id); };
        spec.closeTooltip = l10n().closeTerminal();
        chips.append(new TabChip(spec));
        // Only a tab's chip is passed on as current; it stays null while the content or grid chip
        // is the selected one.
        if (spec.selected)
            current = chips.last();
    }
    _row->setChips(chips, current);
}

void TerminalTabBar::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The icon colour is read from the palette during render(), so a theme change needs new icons.
    if (event->type() == QEvent::PaletteChange)
        render();
}

void TerminalTabBar::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    paintStripLine(this);
}

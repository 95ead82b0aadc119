/*
 * Builds the tab strip of one workspace. The constructor makes the lasting parts once (chip row,
 * divider, add button, grid settings, toggle container); render() then reads the tab state and
 * replaces the rest: the Grid chip, the tab chips and the two layout buttons. Clicks leave through
 * the Actions callbacks, except a chip's close, which goes straight to the tabs notifier. The
 * strip does not listen to the tab state, so its owner calls render() after a change; only a
 * palette change makes it redraw by itself, from the pair kept in _shown.
 */
#include "features/workspaces/workspace_terminal_strip.h"

#include "config/theme.h"

#include "l10n/localization_scope.h"
#include "features/terminal/tabs_notifier.h"
#include "features/workspaces/grid_settings_popover.h"
#include "features/workspaces/scrollable_tab_row.h"
#include "features/workspaces/tab_titles.h"
#include "features/workspaces/tab_chip.h"
#include "ui/described_menu.h"
#include "ui/menu_popup.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>
#include <QWidgetAction>

namespace {

LineIcon iconFor(const QString &type)
{
    if (type == QLatin1String("sftp"))
        return LineIcon::Folder;
    if (type == QLatin1String("browser"))
        return LineIcon::Globe;
    if (type == QLatin1String("shell"))
        return LineIcon::Terminal;
    // The fallback for every type not named above.
    return LineIcon::Server;
}

} // namespace

// The child widgets are made without a parent; adding them to the layout makes them children of
// the strip, which then owns them.
WorkspaceTerminalStrip::WorkspaceTerminalStrip(TabsNotifier &tabs, WorkspaceGridSettingsNotifier &gridSettings,
                                               Actions actions, QWidget *parent)
    : QWidget(parent),
      _tabs(tabs),
      _gridSettings(gridSettings),
      _actions(std::move(actions)),
      _row(new ScrollableTabRow),
      _add(new QToolButton),
      _settings(new GridSettingsButton(gridSettings)),
      _toggle(new QWidget)
{
    setObjectName(QStringLiteral("workspaceTerminalStrip"));
    setFixedHeight(34);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 6, 1);
    layout->setSpacing(4);
    layout->addWidget(_row, 1);
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedSize(1, 20);
    layout->addWidget(divider);
    _add->setObjectName(QStringLiteral("workspaceAddMenu"));
    _add->setAutoRaise(true);
    _add->setFocusPolicy(Qt::NoFocus);
    _add->setFixedSize(30, 30);
    connect(_add, &QToolButton::clicked, this, [this] {
        const AppLocalizations &t = l10n();
        // A new menu per click picks up the current language, and WA_DeleteOnClose frees it;
        // without that, each click would leave one more child on the strip.
        auto *menu = new QMenu(this);
        menu->setObjectName(QStringLiteral("workspaceAddEntries"));
        menu->setAttribute(Qt::WA_DeleteOnClose);
        addDescribedEntry(menu, LineIcon::Terminal, t.openLocalTerminal(), t.localTerminalDescription(),
                          _actions.openLocalTerminal)
            ->setObjectName(QStringLiteral("localTerminal"));
        addDescribedEntry(menu, LineIcon::Server, t.openSsh(), t.sshTerminalDescription(), _actions.openSsh)
            ->setObjectName(QStringLiteral("ssh"));
        addDescribedEntry(menu, LineIcon::Folder, t.openSftp(), t.sftpDescription(), _actions.openSftp)
            ->setObjectName(QStringLiteral("sftp"));
        // Opens leftwards from the button's right edge: the button sits at the window's right.
        menu->ensurePolished();
        // With a 30 px button and a 200 px menu the x offset is -170, so the right edges meet; y
        // is the button's fixed height. The size hint stands in for the width, as the menu has not
        // been shown yet.
        popupMenu(menu, _add->mapToGlobal(QPoint(_add->width() - menu->sizeHint().width(), 30)));
    });
    layout->addWidget(_add);
    layout->addWidget(_settings);
    _toggle->setObjectName(QStringLiteral("workspaceLayoutToggle"));
    auto *toggleRow = new QHBoxLayout(_toggle);
    toggleRow->setContentsMargins(0, 0, 0, 0);
    toggleRow->setSpacing(2);
    layout->addWidget(_toggle);
    followLocale(this, [this] { _add->setToolTip(l10n().add()); });
}

// Returns a button without a parent: the caller has to put it in a layout. A click only reports
// the value; the highlight moves at the next render().
QWidget *WorkspaceTerminalStrip::layoutButton(const QString &value, bool current)
{
    const bool grid = value == QLatin1String("grid");
    auto *button = new QToolButton;
    button->setObjectName(QStringLiteral("layout-") + value);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedSize(28, 26);
    button->setToolTip(grid ? l10n().grid() : l10n().tabs());
    button->setIcon(lineIcon(grid ? LineIcon::Grid : LineIcon::List,
                             current ? brand::kAccent : palette().color(QPalette::PlaceholderText), 15));
    if (current)
        button->setStyleSheet(QStringLiteral("QToolButton { background: rgba(99, 102, 241, 40); border-radius: 6px; }"));
    connect(button, &QToolButton::clicked, this, [this, value] { _actions.setLayout(value); });
    return button;
}

void WorkspaceTerminalStrip::render(qint64 workspaceId, const QString &layout)
{
    // On a palette change the layout argument refers to the string inside _shown itself; the pair
    // copies it before the assignment, so it still reads the same afterwards.
    _shown = std::pair{workspaceId, layout};
    _add->setIcon(lineIcon(LineIcon::Plus, palette().color(QPalette::WindowText), 16));
    const TabsState &state = _tabs.state();
    const QString grid = tab_ids::gridWorkspace(workspaceId);
    const bool gridLayout = layout == QLatin1String("grid");
    // These pointers lead into the notifier's state and are good only during this call; whatever
    // runs later must hold copies.
    QList<const TerminalTab *> tabs;
    bool anyTerminal = false;
    for (const TerminalTab &tab : state.tabs)
        if (tab.group == tab_ids::kWorkspacesGroup && tab.workspaceId == workspaceId) {
            tabs.append(&tab);
            anyTerminal = anyTerminal || tab.isTerminal();
        }
    // A workspace in grid layout with only an SFTP tab gets no Grid chip; with a shell beside it,
    // it gets the Grid chip and the SFTP chip.
    const bool gridApplies = gridLayout && anyTerminal;

    // The old chip may still be handling the click that led here, so it is deleted later, and
    // hidden now so that it does not show beside its successor.
    if (_gridTab) {
        _gridTab->hide();
        _gridTab->deleteLater();
        _gridTab = nullptr;
    }
    if (gridApplies) {
        TabChip::Spec spec{QStringLiteral("chip-") + grid, l10n().grid(), LineIcon::Grid};
        spec.selected = state.activeTabId == grid;
        spec.select = [this, grid] { _actions.select(grid); };
        _gridTab = new TabChip(spec);
        // The parameter hides QWidget::layout(), hence this->. Index 0 puts the chip before the
        // row and outside it.
        static_cast<QHBoxLayout *>(this->layout())->insertWidget(0, _gridTab);
    }
    QList<QWidget *> chips;
    QWidget *current = nullptr;
    // Titles are worked out from all the workspace's tabs, before the grid layout skips terminals,
    // so a chip's title does not depend on the layout.
    const QHash<QString, QString> titles = numberedTabTitles(tabs);
    for (const TerminalTab *tab : tabs) {
        if (gridLayout && tab->isTerminal())
            continue;
        const TerminalTab copy = *tab;
        TabChip::Spec spec{QStringLiteral("chip-") + copy.tabId, titles.value(copy.tabId), iconFor(copy.type)};
        spec.selected = state.activeTabId == copy.tabId;
        spec.select = [this, id = copy.tabId] { _actions.select(id); };
        // Closing removes the tab without a question, unlike remove below, which goes through the
        // panel.
        spec.close = [this, id = copy.tabId] { _tabs.removeTab(id); };
        spec.rename = [this, copy] { _actions.rename(copy); };
        spec.remove = [this, copy] { _actions.remove(copy); };
        spec.closeTooltip = l10n().closeTerminal();
        chips.append(new TabChip(spec));
        if (spec.selected)
            current = chips.last();
    }
    // The current chip is null when the active tab has no chip here, as when the grid is in front.
    _row->setChips(chips, current);
    _settings->setVisible(gridApplies && state.activeTabId == grid);

    QLayout *toggleRow = _toggle->layout();
    // takeAt() gives up the layout item but leaves its widget a child of _toggle, so both need
    // disposal: the widget later, since it may be the button just clicked, the item at once.
    while (QLayoutItem *item = toggleRow->takeAt(0)) {
        if (QWidget *old = item->widget()) {
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    toggleRow->addWidget(layoutButton(QStringLiteral("grid"), gridLayout));
    toggleRow->addWidget(layoutButton(QStringLiteral("tabs"), !gridLayout));
}

// The chips and icons are drawn in the look's colours.
void WorkspaceTerminalStrip::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Before the first render() there is no workspace to draw again.
    if (event->type() == QEvent::PaletteChange && _shown)
        render(_shown->first, _shown->second);
}

void WorkspaceTerminalStrip::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    paintStripLine(this);
}

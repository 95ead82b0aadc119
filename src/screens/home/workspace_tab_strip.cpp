/*
 * Shows the selected workspace's tabs as buttons and passes clicks to the tabs notifier. It keeps
 * no copy of the tabs: when either notifier changes, render() throws the chips away and builds
 * them again from the current state. A click therefore changes only the notifier's state, and the
 * strip follows from its signal.
 */
#include "screens/home/workspace_tab_strip.h"

#include "l10n/app_localizations_ext.h"
#include "providers/tabs_provider.h"
#include "providers/workspaces_provider.h"
#include "widgets/common/line_icons.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>

namespace {

LineIcon iconFor(const QString &type)
{
    if (type == QLatin1String("sftp"))
        return LineIcon::Folder;
    if (type == QLatin1String("browser"))
        return LineIcon::Globe;
    if (type == QLatin1String("shell"))
        return LineIcon::Terminal;
    // The fallback covers "ssh" and any type not named above.
    return LineIcon::Server;
}

QToolButton *chip(const QString &name, const QString &text, const QIcon &icon, bool active)
{
    auto *button = new QToolButton;
    button->setObjectName(name);
    button->setText(text);
    button->setIcon(icon);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setCheckable(true);
    button->setChecked(active);
    // The active chip keeps its raised frame and an inactive one shows it only under the mouse,
    // which sets the selected tab apart.
    button->setAutoRaise(!active);
    // Without focus a click leaves the keyboard where it was, for instance in the terminal.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

WorkspaceTabStrip::WorkspaceTabStrip(TabsNotifier &tabs, WorkspacesNotifier &workspaces, QWidget *parent)
    : QWidget(parent), _tabs(tabs), _workspaces(workspaces), _chips(new QHBoxLayout)
{
    setObjectName(QStringLiteral("workspaceTabStrip"));
    setFixedHeight(40);
    // A QWidget subclass paints a style sheet's background and border only with this attribute.
    // The id selector below keeps the border line off the buttons inside.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#workspaceTabStrip { border-bottom: 1px solid palette(mid); }"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(4);
    // The chips have a layout of their own, so render() can empty it completely without touching
    // the add button beside it.
    _chips->setSpacing(4);
    row->addLayout(_chips);
    auto *add = new QToolButton;
    add->setObjectName(QStringLiteral("workspaceAddTab"));
    add->setAutoRaise(true);
    add->setPopupMode(QToolButton::InstantPopup);
    add->setFocusPolicy(Qt::NoFocus);
    auto *menu = new QMenu(add);
    QAction *local = menu->addAction(QString());
    local->setObjectName(QStringLiteral("openLocalTerminal"));
    connect(local, &QAction::triggered, this, [this] {
        // The workspace is looked up at the time of the click, not when the menu is built, so the
        // terminal opens in the one selected then. With none selected the action does nothing.
        if (const std::optional<qint64> id = workspaceId())
            _tabs.openLocalTerminal(*id);
    });
    add->setMenu(menu);
    row->addWidget(add);
    row->addStretch(1);
    // The action was created without a text; caption, icon and chips are all set here so that a
    // language change renews them together.
    followLocale(this, [this, add, local] {
        add->setIcon(lineIcon(LineIcon::Plus, palette().color(QPalette::PlaceholderText), 16));
        local->setText(l10n().openLocalTerminal());
        render();
    });
    connect(&_tabs, &Notifier::changed, this, &WorkspaceTabStrip::render);
    // Selecting another workspace changes which tabs belong in the strip even when the tabs
    // themselves stay the same.
    connect(&_workspaces, &Notifier::changed, this, &WorkspaceTabStrip::render);
}

std::optional<qint64> WorkspaceTabStrip::workspaceId() const
{
    const std::optional<Workspace> selected = _workspaces.state().selectedWorkspace();
    return selected ? std::optional(selected->id) : std::nullopt;
}

void WorkspaceTabStrip::render()
{
    // A chip may be the sender of the click that changed the tabs: it goes later.
    while (QLayoutItem *item = _chips->takeAt(0)) {
        // takeAt() hands over the layout item but not its widget, so each is disposed of
        // separately. Hiding comes first because deleteLater() leaves the widget alive until the
        // event loop runs, and it would stay visible beside its replacement.
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    const std::optional<qint64> workspace = workspaceId();
    // The old chips are already gone here, so with no workspace selected the strip is left with
    // just the add button.
    if (!workspace)
        return;
    const TabsState &state = _tabs.state();
    const QColor muted = palette().color(QPalette::PlaceholderText);
    // The grid has a tab id of its own, derived from the workspace id; its chip is checked only
    // when that id is the active one.
    const QString grid = tab_ids::gridWorkspace(*workspace);
    const bool gridLayout = _tabs.gridLayout();
    bool gridChip = false;
    for (const TerminalTab &tab : state.tabs) {
        if (tab.group != tab_ids::kWorkspacesGroup || tab.workspaceId != workspace)
            continue;
        // In the grid layout the first terminal places the shared chip and later ones are skipped.
        // Terminal, browser, terminal gives a grid chip, then the browser's chip with its close
        // button; the grid chip has no close button.
        if (gridLayout && tab.isTerminal()) {
            if (gridChip)
                continue;
            gridChip = true;
            QToolButton *button = chip(QStringLiteral("chip-") + grid, l10n().grid(),
                                       lineIcon(LineIcon::Grid, muted, 14), state.activeTabId == grid);
            connect(button, &QToolButton::clicked, this, [this, grid] { _tabs.setActiveTab(grid); });
            _chips->addWidget(button);
            continue;
        }
        // The click handlers outlive this loop and the state it reads, so they capture a copy of
        // the id rather than the tab reference.
        const QString id = tab.tabId;
        QToolButton *button = chip(QStringLiteral("chip-") + id, tab.title, lineIcon(iconFor(tab.type), muted, 14),
                                   state.activeTabId == id);
        connect(button, &QToolButton::clicked, this, [this, id] { _tabs.setActiveTab(id); });
        _chips->addWidget(button);
        auto *close = new QToolButton;
        close->setObjectName(QStringLiteral("close-") + id);
        close->setAutoRaise(true);
        close->setFocusPolicy(Qt::NoFocus);
        close->setIcon(lineIcon(LineIcon::Close, muted, 12));
        close->setToolTip(l10n().closeTerminal());
        connect(close, &QToolButton::clicked, this, [this, id] { _tabs.removeTab(id); });
        _chips->addWidget(close);
    }
}

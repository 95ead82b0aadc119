/*
 * Keeps the content area in step with the selected view. A change of view or layout runs render,
 * which swaps the panel when the view differs and then has the header built again from the view's
 * registry entry. Sign-in, language and palette changes rebuild the header alone. The header's
 * buttons hold no state of their own: a click runs a feature action with a context fetched at that
 * moment, or sets the layout, whose change signal leads back to a new header. The workspace panel
 * lies beside the ordinary one in a stack and is hidden rather than deleted.
 */
#include "features/home/content_panel.h"

#include "config/theme.h"
#include "l10n/localization_scope.h"
#include "session/auth_notifier.h"
#include "extension/feature_registry.h"
#include "ui/described_menu.h"
#include "ui/line_icons.h"
#include "ui/menu_popup.h"
#include "ui/plain_label.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>


namespace {

// The owner lends only its palette for the icon's colour. The button is returned without a parent
// and gets one when the caller puts it into a layout.
QToolButton *iconButton(const QString &name, LineIcon icon, const QString &tooltip, QWidget *owner)
{
    auto *button = new QToolButton;
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(32, 32);
    button->setIconSize(QSize(18, 18));
    button->setIcon(lineIcon(icon, owner->palette().color(QPalette::WindowText), 18));
    button->setToolTip(plainToolTip(tooltip));
    return button;
}

} // namespace

ContentPanel::ContentPanel(const HomeScreenDependencies &dependencies, Hooks hooks, QWidget *parent)
    : QWidget(parent),
      _d(dependencies),
      _hooks(std::move(hooks)),
      _header(new QWidget),
      _title(new QLabel),
      _headerButtons(new QHBoxLayout),
      _area(new QWidget),
      _areaLayout(new QVBoxLayout(_area))
{
    setObjectName(QStringLiteral("contentPanel"));
    auto *stack = new QStackedLayout(this);
    // StackAll leaves visibility to render; the default mode would show one page and hide the
    // other by itself.
    stack->setStackingMode(QStackedLayout::StackAll);
    auto *front = new QWidget;
    auto *frontLayout = new QVBoxLayout(front);
    frontLayout->setContentsMargins(0, 0, 0, 0);
    frontLayout->setSpacing(0);
    _header->setObjectName(QStringLiteral("contentHeader"));
    _header->setFixedHeight(56);
    auto *headerLayout = new QHBoxLayout(_header);
    headerLayout->setContentsMargins(20, 0, 14, 0);
    _title->setObjectName(QStringLiteral("panelTitle"));
    _title->setTextFormat(Qt::PlainText);
    QFont titleFont = _title->font();
    titleFont.setPixelSize(18);
    titleFont.setWeight(QFont::DemiBold);
    _title->setFont(titleFont);
    headerLayout->addWidget(_title);
    headerLayout->addStretch(1);
    _headerButtons->setSpacing(4);
    headerLayout->addLayout(_headerButtons);
    frontLayout->addWidget(_header);
    _areaLayout->setContentsMargins(0, 0, 0, 0);
    frontLayout->addWidget(_area, 1);
    stack->addWidget(front);
    stack->setCurrentWidget(front);

    // A changed layout leaves the view as it is, so render then keeps the panel and only redraws
    // the switch in the header.
    for (Notifier *watched : std::initializer_list<Notifier *>{&_d.sidebarView, &_d.viewLayout})
        connect(watched, &Notifier::changed, this, &ContentPanel::render);
    connect(&_d.auth, &Notifier::changed, this, &ContentPanel::rebuildHeader);
    followLocale(this, [this] { rebuildHeader(); });
    // Comes last because it calls the hooks and fills the header and area built above.
    render();
}

void ContentPanel::runAddAction(const QString &type)
{
    _d.features.runAddAction(type, _hooks.context());
}

QWidget *ContentPanel::workspacePanel()
{
    // The panel can be asked for while another view is selected, so creation alone must not bring
    // it to the front: it is lowered, and its visibility is taken from the selected view. The cast
    // relies on the constructor having installed a QStackedLayout.
    if (!_workspacePanel) {
        // Made inside: a panel made apart and moved in would take the style sheet twice.
        _workspacePanel = _hooks.makeWorkspacePanel(this);
        // Behind the rest, kept alive whatever the view.
        static_cast<QStackedLayout *>(layout())->addWidget(_workspacePanel);
        _workspacePanel->lower();
        _workspacePanel->setVisible(_d.sidebarView.state() == views::kWorkspaces);
    }
    return _workspacePanel;
}

void ContentPanel::render()
{
    const QString view = _d.sidebarView.state();
    const bool workspaces = view == views::kWorkspaces;
    if (workspaces)
        workspacePanel()->show();
    else if (_workspacePanel)
        _workspacePanel->hide();
    // The header's parent is the front widget, so this hides or shows header and panel area
    // together.
    _header->parentWidget()->setVisible(!workspaces);
    // Without this test a change of layout would throw away the open panel and whatever the user
    // had reached in it.
    if (view != _view) {
        _view = view;
        if (_panel) {
            _areaLayout->removeWidget(_panel);
            _panel->hide();
            // A click inside the panel may be what changed the view, as with a dashboard card.
            // Deferred deletion lets that handler finish before its panel goes.
            _panel->deleteLater();
            _panel = nullptr;
        }
        if (!workspaces) {
            // Reset before the build, since the new panel may already call setAddHidden while it
            // is being made, and a later reset would lose that.
            _addHidden = false;
            _panel = _hooks.buildPanel(view, [this](bool hidden) {
                _addHidden = hidden;
                rebuildHeader();
            });
            // An empty widget stands in when the hook makes nothing, so that the area holds a
            // panel for every view but the workspaces.
            if (!_panel)
                _panel = new QWidget;
            _areaLayout->addWidget(_panel);
        }
    }
    rebuildHeader();
}

QToolButton *ContentPanel::addMenuButton(const QList<FeatureAddMenuEntry> &entries)
{
    auto *button = iconButton(QStringLiteral("addMenu"), LineIcon::Plus, l10n().add(), this);
    connect(button, &QToolButton::clicked, this, [this, button, entries] {
        auto *menu = new QMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // The entries are tested and their texts fetched at each click, so the menu can differ
        // from what held when the header was built.
        for (const FeatureAddMenuEntry &entry : entries)
            if (!entry.listed || entry.listed())
                addDescribedEntry(menu, entry.icon, entry.title(), entry.description(),
                                  [this, type = entry.addType] { runAddAction(type); });
        // Lines up the menu's right edge with the button's, 4 pixels below it: for a 32 pixel
        // button and a menu 200 wide the offset is (-168, 36).
        popupMenu(menu, button->mapToGlobal(QPoint(button->width() - menu->sizeHint().width(), button->height() + 4)));
    });
    return button;
}

QWidget *ContentPanel::layoutToggle()
{
    auto *toggle = new QWidget;
    toggle->setObjectName(QStringLiteral("layoutToggle"));
    auto *toggleLayout = new QHBoxLayout(toggle);
    toggleLayout->setContentsMargins(4, 0, 0, 0);
    toggleLayout->setSpacing(2);
    for (const auto &[value, icon] : {std::pair{QStringLiteral("list"), LineIcon::List},
                                      std::pair{QStringLiteral("grid"), LineIcon::Grid}}) {
        // The highlight is fixed when the button is made. A click only sets the state, and the
        // rebuild that follows the change signal moves the highlight.
        const bool selected = _d.viewLayout.state() == value;
        QToolButton *button = iconButton(value == QLatin1String("list") ? QStringLiteral("layoutList")
                                                                       : QStringLiteral("layoutGrid"),
                                         icon, {}, this);
        button->setFixedSize(28, 28);
        button->setIconSize(QSize(16, 16));
        button->setIcon(lineIcon(icon, selected ? brand::kAccent : palette().color(QPalette::PlaceholderText), 16));
        if (selected)
            button->setStyleSheet(
                QStringLiteral("QToolButton { background: rgba(99, 102, 241, 36); border-radius: 6px; }"));
        // The pair lives in a temporary list that ends with the loop, so the handler takes its own
        // copy of the value.
        connect(button, &QToolButton::clicked, this, [this, value = value] { _d.viewLayout.set(value); });
        toggleLayout->addWidget(button);
    }
    return toggle;
}

void ContentPanel::rebuildHeader()
{
    // Takes out items until none is left. The spacing before the labelled button has no widget, so
    // for it just the layout item is deleted.
    while (QLayoutItem *item = _headerButtons->takeAt(0)) {
        if (QWidget *old = item->widget()) {
            // The clicked button may be among them: it goes after its signal.
            old->hide();
            // Out of the header at once, so that headerButton cannot find an old button by name
            // while it waits for its deletion.
            old->setParent(nullptr);
            old->deleteLater();
        }
        delete item;
    }
    // A view without a registry entry keeps the bar visible, with an empty title and no buttons.
    const FeatureView *entry = _d.features.view(_view);
    _header->setVisible(!entry || entry->headerBar);
    _title->setText(!entry ? QString() : entry->title ? entry->title() : entry->label());
    if (!entry)
        return;
    const FeatureHeaderActions &actions = entry->headerActions;
    const std::optional<QString> addLabel = entry->addLabel ? entry->addLabel() : std::nullopt;
    const AppLocalizations &t = l10n();
    // With every entry unlisted the button would open an empty menu, so it is left out. The test
    // uses the same condition as the menu itself.
    if (std::any_of(actions.addMenu.cbegin(), actions.addMenu.cend(),
                    [](const FeatureAddMenuEntry &item) { return !item.listed || item.listed(); }))
        _headerButtons->addWidget(addMenuButton(actions.addMenu));
    if (actions.addButton) {
        // The view's own add label serves as the tooltip, the general word when it has none.
        QToolButton *add = iconButton(QStringLiteral("addButton"), LineIcon::Plus, addLabel.value_or(t.add()), this);
        connect(add, &QToolButton::clicked, this, [this, type = entry->addType] { runAddAction(type); });
        _headerButtons->addWidget(add);
    }
    if (actions.layoutToggle)
        _headerButtons->addWidget(layoutToggle());
    if (actions.refresh) {
        QToolButton *refresh = iconButton(QStringLiteral("refresh"), LineIcon::Refresh, t.refresh(), this);
        connect(refresh, &QToolButton::clicked, this, [this, run = actions.refresh] { run(_hooks.context()); });
        _headerButtons->addWidget(refresh);
    }
    // Needs three things: the view asks for it, there is a label to print, and the panel has not
    // hidden it. The plain add button above does not heed _addHidden.
    if (actions.labelledAdd && addLabel && !_addHidden) {
        auto *labelled = new QPushButton(lineIcon(LineIcon::Plus, Qt::white, 16), *addLabel);
        labelled->setObjectName(QStringLiteral("labelledAdd"));
        labelled->setCursor(Qt::PointingHandCursor);
        connect(labelled, &QPushButton::clicked, this, [this, type = entry->addType] { runAddAction(type); });
        _headerButtons->addSpacing(6);
        _headerButtons->addWidget(labelled);
    }
}

void ContentPanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The header's icons are drawn in the look's colours.
    if (event->type() == QEvent::PaletteChange)
        rebuildHeader();
}

QWidget *ContentPanel::headerButton(const QString &name) const
{
    // The search goes through nested children too, which is how the two layout buttons inside
    // their toggle widget are found.
    return _header->findChild<QWidget *>(name);
}

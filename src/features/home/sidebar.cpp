/*
 * Runs the home screen's navigation column and draws its buttons. State flows one way: clicks
 * write to the shared notifiers, whose change signals, like a change of language, lead to
 * render(), which copies the current state into the buttons. Width takes another path: the pin or
 * the pointer starts animateWidth(), each animation step stores _shownWidth, and place() lays the
 * sidebar over its slot at that width. The resize this causes renders again, since some content
 * depends on the width. The slot has to be put into a parent's layout, because the sidebar takes
 * its parent and position from it.
 */
#include "features/home/sidebar.h"

#include "config/theme.h"
#include "l10n/localization_scope.h"
#include "features/terminal/terminal_tab.h"
#include "session/auth_notifier.h"
#include "features/terminal/tabs_notifier.h"
#include "settings/theme_notifier.h"
#include "features/home/home_actions.h"
#include "extension/feature_registry.h"
#include "core/error_sink.h"
#include "cloud/sentry_reporter.h"
#include "ui/plain_label.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QHoverEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <QScrollArea>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

namespace {

// A filled one-pixel widget rather than a drawn frame line. The colour is a palette role, so the
// line follows a palette change without being told.
QFrame *divider()
{
    auto *line = new QFrame;
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    line->setBackgroundRole(QPalette::Mid);
    return line;
}

} // namespace

SidebarButton::SidebarButton(LineIcon icon, QWidget *parent) : QWidget(parent), _icon(icon)
{
    setFixedHeight(34);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setToolTipDuration(-1);
    // Reached by Tab, never by a click: a click keeps the focus where it was (a terminal).
    setFocusPolicy(Qt::TabFocus);
}

// Other keys go to the base class, which leaves them unaccepted so that the parent can still
// handle them.
void SidebarButton::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        emit clicked();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SidebarButton::setLabel(const QString &label)
{
    _label = label;
    setAccessibleName(label);
    // The tooltip stands in for the text, so it is set only while the text is not drawn. Label,
    // collapsed flag and width all decide this, so setLabel(), setCollapsed() and resizeEvent()
    // each work it out again.
    setToolTip(compact() ? plainToolTip(label) : QString());
    update();
}

void SidebarButton::setIcon(LineIcon icon)
{
    _icon = icon;
    update();
}

void SidebarButton::setSelected(bool selected)
{
    _selected = selected;
    update();
}

void SidebarButton::setCollapsed(bool collapsed)
{
    _collapsed = collapsed;
    setToolTip(compact() ? plainToolTip(_label) : QString());
    update();
}

// Collapsed is the state aimed at, width is what there is now. While the sidebar opens, the flag
// is already false but the button is still narrow, so the icon stays alone until the text has
// room. With the sidebar's side margins of 10 each, a button in its main column reaches 118 when
// the sidebar is 138 wide.
bool SidebarButton::compact() const
{
    return _collapsed || width() < kCompactBelow;
}

void SidebarButton::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    setToolTip(compact() ? plainToolTip(_label) : QString());
}

void SidebarButton::enterEvent(QEnterEvent *event)
{
    _hovered = true;
    update();
    QWidget::enterEvent(event);
}

void SidebarButton::leaveEvent(QEvent *event)
{
    _hovered = false;
    update();
    QWidget::leaveEvent(event);
}

void SidebarButton::mouseReleaseEvent(QMouseEvent *event)
{
    // The widget that got the press also gets the release, even outside its bounds. The position
    // check lets the user cancel a press by dragging off the button.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

void SidebarButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &p = palette();
    const QRect area = rect().adjusted(0, 0, 0, 0);
    if (_selected || _hovered) {
        QColor fill = brand::kAccent;
        // Alpha is out of 255: about 15% of the accent for the selected button, 7% for a hovered
        // one. Selection wins when both apply.
        fill.setAlpha(_selected ? 38 : 18);
        QPainterPath path;
        path.addRoundedRect(area, 8, 8);
        painter.fillPath(path, fill);
    }
    if (hasFocus()) {
        painter.setPen(QPen(brand::kAccent, 1.5));
        // Inset by one pixel, because half of the 1.5 pen falls outside the rectangle and would be
        // clipped at the widget's edge.
        painter.drawRoundedRect(QRectF(area).adjusted(1, 1, -1, -1), 8, 8);
    }
    QColor text = p.color(QPalette::WindowText);
    if (!_selected)
        text.setAlpha(190);
    const QColor iconColor = _selected ? brand::kAccent : p.color(QPalette::PlaceholderText).lighter(_selected ? 100 : 115);
    const int iconSize = 18;
    const QIcon icon = lineIcon(_icon, _selected ? brand::kAccent : iconColor, iconSize);
    if (compact()) {
        // Centred both ways: a button 52 wide, as in the 72 strip less its margins, puts the 18
        // pixel icon at x = 17.
        icon.paint(&painter, QRect((width() - iconSize) / 2, (height() - iconSize) / 2, iconSize, iconSize));
        return;
    }
    icon.paint(&painter, QRect(12, (height() - iconSize) / 2, iconSize, iconSize));
    QFont font = this->font();
    font.setPixelSize(13);
    font.setWeight(_selected ? QFont::DemiBold : QFont::Medium);
    painter.setFont(font);
    painter.setPen(text);
    // Text starts at 12 + 18 + 10 = 40 and ends 8 before the right edge. A button 180 wide leaves
    // 132 pixels, and a longer label is cut with an ellipsis at that width.
    const QRect textRect(12 + iconSize + 10, 0, width() - (12 + iconSize + 10) - 8, height());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetrics(font).elidedText(_label, Qt::ElideRight, textRect.width()));
}

// Most widgets start without a parent and get one from the layouts below. The slot is the
// exception: it stays parentless until someone places slot() in a layout, and only then can
// place() follow it.
Sidebar::Sidebar(const HomeScreenDependencies &dependencies, QWidget *parent)
    : QWidget(parent),
      _d(dependencies),
      _settings(new SidebarButton(LineIcon::Settings)),
      _theme(new SidebarButton(LineIcon::Moon)),
      _logout(new SidebarButton(LineIcon::LogOut)),
      _accountRow(new QWidget),
      _accountName(new QLabel),
      _pin(new QToolButton),
      _slot(new QWidget),
      _shownWidth(kCollapsedWidth),
      _animation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("sidebar"));
    // Makes Qt send hover events to the sidebar itself; event() needs the HoverMove ones.
    setAttribute(Qt::WA_Hover);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 12, 10, 10);
    layout->setSpacing(0);

    auto *menu = new QWidget;
    auto *menuLayout = new QVBoxLayout(menu);
    menuLayout->setContentsMargins(0, 0, 0, 0);
    menuLayout->setSpacing(2);
    // Buttons are made once, for every registered view, listed or not. render() later shows or
    // hides them, so a view whose listing changes needs no rebuilding.
    for (const FeatureView *entry : _d.features.views()) {
        const QString view = entry->id;
        auto *button = new SidebarButton(entry->icon);
        button->setObjectName(QStringLiteral("nav-") + view);
        connect(button, &SidebarButton::clicked, this, [this, view] { navigate(view); });
        _buttons.insert(view, button);
        menuLayout->addWidget(button);
    }
    menuLayout->addStretch(1);
    auto *scroll = new QScrollArea;
    scroll->setWidget(menu);
    // The menu takes the width of the viewport, so its buttons are resized along with the
    // animation and can switch between icon and label.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab goes to its buttons; the area itself would be a stop that shows nothing.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->viewport()->setAutoFillBackground(false);
    // Has to come after setWidget(), which turns this property on. With both fills off, the
    // background painted by the sidebar shows through.
    menu->setAutoFillBackground(false);
    layout->addWidget(scroll, 1);
    layout->addSpacing(6);
    layout->addWidget(divider());
    layout->addSpacing(6);
    _settings->setObjectName(QStringLiteral("sidebarSettings"));
    _theme->setObjectName(QStringLiteral("sidebarTheme"));
    _logout->setObjectName(QStringLiteral("sidebarLogout"));
    for (SidebarButton *button : {_settings, _theme, _logout}) {
        layout->addWidget(button);
        layout->addSpacing(2);
    }
    layout->addSpacing(4);
    layout->addWidget(divider());
    layout->addSpacing(6);
    auto *accountLayout = new QHBoxLayout(_accountRow);
    accountLayout->setContentsMargins(4, 0, 0, 0);
    accountLayout->setSpacing(4);
    _accountName->setObjectName(QStringLiteral("sidebarAccountName"));
    // The name is account data, so any markup in it is shown as typed.
    _accountName->setTextFormat(Qt::PlainText);
    _accountName->setForegroundRole(QPalette::PlaceholderText);
    QFont small = _accountName->font();
    small.setPixelSize(12);
    _accountName->setFont(small);
    // The name's length must not count towards the minimum width, or a long one would keep the
    // sidebar from narrowing.
    _accountName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    accountLayout->addWidget(_accountName, 1);
    _pin->setObjectName(QStringLiteral("sidebarPin"));
    _pin->setAutoRaise(true);
    _pin->setCursor(Qt::PointingHandCursor);
    _pin->setIconSize(QSize(16, 16));
    _pin->setFixedSize(28, 28);
    accountLayout->addWidget(_pin);
    layout->addWidget(_accountRow);

    connect(_settings, &SidebarButton::clicked, this,
            [this] { home_actions::openSettings(this, _d, _tasks, QStringLiteral("sidebar.openSettings"), true); });
    connect(_theme, &SidebarButton::clicked, this,
            [this] { home_actions::toggleTheme(_d, QStringLiteral("sidebar.updateLocalTheme")); });
    connect(_logout, &SidebarButton::clicked, this, [this] { home_actions::confirmLogout(window(), _d, _tasks); });
    connect(_pin, &QToolButton::clicked, this, [this] {
        try {
            _d.sidebarPinned.toggle();
        } catch (const std::exception &failure) {
            reportFailure(failure, QStringLiteral("navigation"), QStringLiteral("sidebar.togglePin"));
        }
    });
    for (Notifier *watched :
         std::initializer_list<Notifier *>{&_d.sidebarView, &_d.sidebarPinned, &_d.theme, &_d.auth})
        connect(watched, &Notifier::changed, this, &Sidebar::render);
    // Connected after render(), so the buttons already have their new state when the width starts
    // to move. The slot jumps at once and only the sidebar animates. Pinning during a hover
    // preview moves the slot from 72 to 200 while the sidebar is already at or on its way to 200.
    connect(&_d.sidebarPinned, &Notifier::changed, this, [this] {
        _slot->setFixedWidth(_d.sidebarPinned.state() ? kExpandedWidth : kCollapsedWidth);
        animateWidth();
    });
    _animation->setDuration(kAnimationMs);
    _animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        _shownWidth = value.toInt();
        place();
    });
    // The first width is set directly, so the sidebar does not animate when it first appears.
    _shownWidth = collapsed() ? kCollapsedWidth : kExpandedWidth;
    _slot->setObjectName(QStringLiteral("sidebarSlot"));
    _slot->setFixedWidth(_shownWidth);
    _slot->installEventFilter(this);
    followLocale(this, [this] { render(); });
}

// Tells where the width is heading, not where it is: it changes at the start of an animation. A
// pinned sidebar is never collapsed, whatever the hover flag says.
bool Sidebar::collapsed() const
{
    return !_d.sidebarPinned.state() && !_hoverPreview;
}

void Sidebar::render()
{
    const QString &selected = _d.sidebarView.state();
    const bool isCollapsed = collapsed();
    for (auto it = _buttons.begin(); it != _buttons.end(); ++it) {
        const QString &view = it.key();
        const FeatureView *entry = _d.features.view(view);
        // A view without a listed function is always shown. A hidden button stays in _buttons and
        // keeps being updated.
        it.value()->setVisible(!entry->listed || entry->listed());
        it.value()->setLabel(entry->label());
        it.value()->setSelected(view == selected);
        it.value()->setCollapsed(isCollapsed);
    }
    const bool dark = home_actions::isDark(_d);
    _settings->setLabel(l10n().settings());
    // Label and icon name what a click will do, not the present theme: in the dark theme they
    // offer light mode and a sun.
    _theme->setLabel(dark ? l10n().lightMode() : l10n().darkMode());
    _theme->setIcon(dark ? LineIcon::Sun : LineIcon::Moon);
    _logout->setLabel(l10n().logout());
    for (SidebarButton *button : {_settings, _theme, _logout})
        button->setCollapsed(isCollapsed);
    const bool pinned = _d.sidebarPinned.state();
    _pin->setToolTip(pinned ? l10n().unpinSidebar() : l10n().pinSidebar());
    _pin->setIcon(lineIcon(pinned ? LineIcon::PinOff : LineIcon::Pin, palette().color(QPalette::PlaceholderText), 16));
    const std::optional<User> &user = _d.auth.state().user;
    // The e-mail address replaces a name that is absent, not one that is present but empty.
    _accountName->setText(user ? user->name.value_or(user->email) : QString());
    // While the sidebar opens from 72 to 200, the name appears only once the width reaches 150.
    // Signed out, it stays hidden at any width.
    _accountName->setVisible(user && !isCollapsed && width() >= 150);
}

void Sidebar::navigate(const QString &view)
{
    // A copy taken before the view changes, so that both the breadcrumb and a failure report still
    // name the view that was left.
    const QString from = _d.sidebarView.state();
    _d.reporter.addBreadcrumb(QStringLiteral("navigation"), QStringLiteral("Sidebar navigation"),
                                  {{QStringLiteral("from_view"), from}, {QStringLiteral("to_view"), view}});
    try {
        _d.sidebarView.set(view);
        _d.settingsSection.set(std::nullopt);
        const TabsState &tabs = _d.tabs.state();
        // Returns to the tab last active in this view, or to the view's own content tab when none
        // is remembered.
        _d.tabs.setActiveTab(tabs.activeTabPerView.value(view, tab_ids::content(view)));
    } catch (const std::exception &failure) {
        reportFailure(failure, QStringLiteral("navigation"), QStringLiteral("sidebar.navigate"),
                                         {{QStringLiteral("from_view"), from}, {QStringLiteral("to_view"), view}});
        throw;
    }
}

void Sidebar::setHoverPreview(bool on)
{
    // Repeated hover moves must not restart the animation, so an unchanged flag ends here.
    if (_hoverPreview == on)
        return;
    _hoverPreview = on;
    animateWidth();
    render();
}

void Sidebar::animateWidth()
{
    const int target = collapsed() ? kCollapsedWidth : kExpandedWidth;
    _animation->stop();
    // Starts from the actual width, so a change of direction does not jump: if the pointer leaves
    // at 130, the sidebar closes from 130 to 72. The duration is the same for a shorter way.
    _animation->setStartValue(width());
    _animation->setEndValue(target);
    _animation->start();
}

bool Sidebar::eventFilter(QObject *watched, QEvent *event)
{
    // The slot is moved by its parent's layout, which knows nothing of the sidebar, so these
    // events are how the sidebar learns of it. The event is not consumed and still reaches the
    // slot.
    if (watched == _slot && (event->type() == QEvent::Move || event->type() == QEvent::Resize
                             || event->type() == QEvent::ParentChange || event->type() == QEvent::Show))
        place();
    return QWidget::eventFilter(watched, event);
}

// Over the slot, as wide as it is shown now, above its siblings.
void Sidebar::place()
{
    // Slot coordinates are relative to the slot's parent, so the sidebar must share that parent
    // before it uses them. setParent() hides a widget, hence the show().
    if (_slot->parentWidget() && parentWidget() != _slot->parentWidget()) {
        setParent(_slot->parentWidget());
        show();
    }
    setGeometry(_slot->x(), _slot->y(), _shownWidth, _slot->height());
    raise();
}

void Sidebar::enterEvent(QEnterEvent *event)
{
    // Only the strip opens it: while it closes it still covers the content beside it, and a
    // pointer there is over the content.
    if (!_d.sidebarPinned.state() && event->position().x() < kCollapsedWidth)
        setHoverPreview(true);
    QWidget::enterEvent(event);
}

bool Sidebar::event(QEvent *event)
{
    // Covers a pointer that entered beyond the strip while the sidebar was closing and then moved
    // onto it: no second enter event comes, only moves. It also reopens the preview after
    // unpinning with the pointer on the strip.
    if (event->type() == QEvent::HoverMove && !_d.sidebarPinned.state() && !_hoverPreview
        && static_cast<QHoverEvent *>(event)->position().x() < kCollapsedWidth)
        setHoverPreview(true);
    return QWidget::event(event);
}

void Sidebar::leaveEvent(QEvent *event)
{
    // Runs when pinned too. The pin then keeps the sidebar wide, but the cleared flag lets a later
    // unpinning collapse it. Moving onto a child button does not count as leaving.
    setHoverPreview(false);
    QWidget::leaveEvent(event);
}

void Sidebar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The account name depends on the sidebar's width, so every animation step has to render. The
    // buttons check their own width themselves.
    render();
}

void Sidebar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::AlternateBase));
    // A one-pixel edge on the right sets the sidebar off from the content, which it may be
    // covering.
    painter.fillRect(QRect(width() - 1, 0, 1, height()), palette().color(QPalette::Mid));
}

/*
 * Shows tab chips in a scroll area with hidden bars, moved by two chevron buttons or by revealing
 * the current chip. The horizontal bar still holds position and range, and its signals drive the
 * rest: a new value or range updates the buttons, and a new range also reveals the followed chip
 * again. _following says whether the row still keeps the current chip in view, and _revealing
 * marks the moves reveal makes itself, so that other moves can end the following.
 */
#include "features/workspaces/scrollable_tab_row.h"

#include "ui/line_icons.h"
#include "ui/plain_label.h"
#include "l10n/localization_scope.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVariantAnimation>

namespace {

// The button takes no focus, so a click leaves the keyboard where it was. It has no parent yet;
// the row's layout gives it one.
QToolButton *chevronButton(const QString &name)
{
    auto *button = new QToolButton;
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedWidth(24);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    return button;
}

} // namespace

// _chips is built on _content, so _content must stay declared before it in the class: members are
// initialised in the order of their declaration.
ScrollableTabRow::ScrollableTabRow(QWidget *parent)
    : QWidget(parent),
      _scroll(new QScrollArea),
      _content(new QWidget),
      _chips(new QHBoxLayout(_content)),
      _left(chevronButton(QStringLiteral("scrollTabsLeft"))),
      _right(chevronButton(QStringLiteral("scrollTabsRight"))),
      _animation(new QVariantAnimation(this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(_left);
    followLocale(this, [this] {
        _left->setToolTip(plainToolTip(l10n().scrollTabsLeft()));
        _right->setToolTip(plainToolTip(l10n().scrollTabsRight()));
    });
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content then fills the viewport but does not shrink below its minimum width. Chips that
    // need more room than that make the bar's range grow.
    _scroll->setWidgetResizable(true);
    _scroll->viewport()->setAutoFillBackground(false);
    _content->setAutoFillBackground(false);
    _chips->setContentsMargins(0, 0, 0, 0);
    _chips->setSpacing(0);
    // This stretch pushes the chips to the left and stays the last item of the layout; setChips
    // counts on it.
    _chips->addStretch(1);
    _scroll->setWidget(_content);
    row->addWidget(_scroll, 1);
    row->addWidget(_right);
    _animation->setDuration(kAnimationMs);
    _animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { _scroll->horizontalScrollBar()->setValue(value.toInt()); });
    QScrollBar *bar = _scroll->horizontalScrollBar();
    // A move outside reveal, such as a chevron's animation, means the user chose another place, so
    // the row stops following the current chip.
    connect(bar, &QScrollBar::valueChanged, this, [this] {
        if (!_revealing)
            _following = false;
        updateButtons();
    });
    // The range changes when chips are laid out or the viewport gets another width. Both can push
    // the followed chip out of view.
    connect(bar, &QScrollBar::rangeChanged, this, [this] {
        updateButtons();
        reveal();
    });
    connect(_left, &QToolButton::clicked, this, [this] { scrollBy(-kStep); });
    connect(_right, &QToolButton::clicked, this, [this] { scrollBy(kStep); });
    paintChevrons();
    updateButtons();
}

// Pass new widgets on each call: the old ones are marked for deletion, so a chip handed in again
// would still be deleted. If the user has scrolled away and the current chip keeps its object
// name, the position is left alone.
void ScrollableTabRow::setChips(const QList<QWidget *> &chips, QWidget *current)
{
    // Stops at one item, the trailing stretch. takeAt hands the layout item over, so it is deleted
    // here, while its widget stays a child of the content until the event loop deletes it and must
    // be hidden until then.
    while (_chips->count() > 1) {
        QLayoutItem *item = _chips->takeAt(0);
        if (QWidget *old = item->widget()) {
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    for (int i = 0; i < chips.size(); ++i)
        _chips->insertWidget(i, chips.at(i));
    updateButtons();
    const QString name = current ? current->objectName() : QString();
    // A render of the same current chip while the row still follows it: the new widget
    // is the one to follow.
    if (name == _current && !(_following && current))
        return;
    // With no current chip the name is empty and nothing is followed, so the call to reveal below
    // returns at once.
    _current = name;
    _reveal = current;
    _following = current != nullptr;
    // The new chip has its place only after the layout ran (and the range grew).
    QTimer::singleShot(0, this, &ScrollableTabRow::reveal);
}

void ScrollableTabRow::reveal()
{
    if (!_reveal || !_following)
        return;
    // A chevron animation still running would move the bar at its next tick, and the bar's handler
    // would take that for a scroll by the user.
    _animation->stop();
    // Kept after it is in view: the chip may still grow once laid out (its title turns
    // bold), and the row then follows it; a scroll by the user lets it go.
    _revealing = true;
    _scroll->ensureWidgetVisible(_reveal, 0, 0);
    _revealing = false;
}

// One pixel of slack: with a minimum of 0, a value of 1 gives false and 2 gives true.
bool ScrollableTabRow::canScrollLeft() const
{
    const QScrollBar *bar = _scroll->horizontalScrollBar();
    return bar->value() > bar->minimum() + 1;
}

bool ScrollableTabRow::canScrollRight() const
{
    const QScrollBar *bar = _scroll->horizontalScrollBar();
    return bar->value() < bar->maximum() - 1;
}

// The target counts from the present position, not from the end of an interrupted animation. A
// second click at 50 aims at 270, and with a maximum of 200 it is held to 200.
void ScrollableTabRow::scrollBy(int delta)
{
    const QScrollBar *bar = _scroll->horizontalScrollBar();
    _animation->stop();
    _animation->setStartValue(bar->value());
    _animation->setEndValue(std::clamp(bar->value() + delta, bar->minimum(), bar->maximum()));
    _animation->start();
}

void ScrollableTabRow::updateButtons()
{
    _left->setEnabled(canScrollLeft());
    _right->setEnabled(canScrollRight());
}

// The disabled look is the icon's own, at 35 % opacity.
void ScrollableTabRow::paintChevrons()
{
    const QColor color = palette().color(QPalette::WindowText);
    QColor dimmed = color;
    dimmed.setAlphaF(0.35);
    // The left chevron is the right one flipped. Each icon has its own pixmap for the disabled
    // mode, so Qt does not derive a grey one.
    const auto make = [&](bool mirrored) {
        QIcon icon;
        for (const auto &[tone, mode] : {std::pair{color, QIcon::Normal}, std::pair{dimmed, QIcon::Disabled}}) {
            QPixmap pixmap = lineIcon(LineIcon::ChevronRight, tone, 14).pixmap(14, 14);
            if (mirrored)
                pixmap = pixmap.transformed(QTransform().scale(-1, 1));
            icon.addPixmap(pixmap, mode);
        }
        return icon;
    };
    _left->setIcon(make(true));
    _right->setIcon(make(false));
}

void ScrollableTabRow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        paintChevrons();
}

void ScrollableTabRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateButtons();
}

// Call it from the strip's own paintEvent, since Qt lets a painter work on a widget only then. In
// a strip 36 high the line fills pixel row 35.
void paintStripLine(QWidget *strip)
{
    QPainter painter(strip);
    painter.fillRect(QRect(0, strip->height() - 1, strip->width(), 1), strip->palette().color(QPalette::Mid));
}

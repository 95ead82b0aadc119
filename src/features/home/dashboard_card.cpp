/*
 * Builds one dashboard tile and turns clicks and keys on it into a single activated signal; what
 * that opens is up to the receiver. The constructor lays out title, icon, value and subtitle, and
 * puts the value and its placeholder on two pages of one stack. Setting texts and setting the
 * loading state are independent, so texts may arrive while the placeholder is showing. The focus
 * ring is painted over the finished frame and follows the widget's focus state.
 */
#include "features/home/dashboard_card.h"

#include "config/theme.h"
#include "ui/line_clamped_label.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

// The card's icon on its tinted tile, painted here: a style sheet of its own is parsed and
// matched for every card.
class CardIconTile : public QWidget {
public:
    explicit CardIconTile(QPixmap icon) : _icon(std::move(icon)) { setFixedSize(32, 32); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(99, 102, 241, 30));
        painter.drawRoundedRect(rect(), 8, 8);
        // Size in layout units rather than raw pixels: an icon of 34 pixels at a device ratio of 2
        // counts as 17. The added 1 rounds the odd remainder up, so 17 in 32 starts at 8, not 7.
        const QSize size = _icon.deviceIndependentSize().toSize();
        // Where a centring label puts it.
        painter.drawPixmap((width() - size.width() + 1) / 2, (height() - size.height() + 1) / 2, _icon);
    }

private:
    QPixmap _icon;
};

} // namespace

DashboardCard::DashboardCard(const QString &name, LineIcon icon, QWidget *parent)
    : QFrame(parent), _title(new LineClampedLabel(1)), _value(new LineClampedLabel(1)), _placeholder(new QFrame),
      _subtitle(new LineClampedLabel(1))
{
    setObjectName(QStringLiteral("card-") + name);
    setProperty("card", true);
    setMinimumHeight(118);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // Equal columns: no card's text widens its own.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(6);

    auto *top = new QHBoxLayout;
    QFont titleFont = _title->font();
    titleFont.setPixelSize(13);
    titleFont.setWeight(QFont::Medium);
    _title->setFont(titleFont);
    top->addWidget(_title, 1, Qt::AlignTop);
    top->addWidget(new CardIconTile(lineIcon(icon, brand::kAccent, 17).pixmap(17, 17)), 0, Qt::AlignTop);
    layout->addLayout(top);

    // The value and its placeholder share one slot, so the card keeps its height while loading.
    auto *valueSlot = new QWidget;
    auto *stack = new QStackedLayout(valueSlot);
    _value->setObjectName(QStringLiteral("value"));
    QFont valueFont = _value->font();
    valueFont.setPixelSize(24);
    valueFont.setWeight(QFont::DemiBold);
    _value->setFont(valueFont);
    // Page 0 is the value and page 1 the placeholder row. setLoading selects them by these
    // numbers, so the order of the two calls matters.
    stack->addWidget(_value);
    auto *placeholderRow = new QWidget;
    auto *placeholderLayout = new QHBoxLayout(placeholderRow);
    placeholderLayout->setContentsMargins(0, 6, 0, 6);
    _placeholder->setObjectName(QStringLiteral("placeholder"));
    _placeholder->setFixedSize(64, 20);
    _placeholder->setStyleSheet(QStringLiteral("background: rgba(128, 128, 128, 60); border-radius: 6px; border: none;"));
    placeholderLayout->addWidget(_placeholder);
    placeholderLayout->addStretch(1);
    stack->addWidget(placeholderRow);
    // Height follows the value's font, so the slot depends neither on the page showing nor on the
    // text.
    valueSlot->setFixedHeight(QFontMetrics(valueFont).height() + 4);
    layout->addWidget(valueSlot);

    QFont small = _subtitle->font();
    small.setPixelSize(12);
    _subtitle->setFont(small);
    _subtitle->setForegroundRole(QPalette::PlaceholderText);
    // Spare height goes above the subtitle, which keeps it at the bottom edge when a row makes the
    // card taller.
    layout->addStretch(1);
    layout->addWidget(_subtitle);
}

void DashboardCard::setTexts(const QString &title, const QString &value, const QString &subtitle)
{
    _title->setFullText(title);
    _value->setFullText(value);
    _subtitle->setFullText(subtitle);
}

void DashboardCard::setLoading(bool loading)
{
    // Adding the value to the stacked layout made the slot its parent, so the stack is reached
    // from there. Wrapping the value in another widget would break this cast.
    auto *stack = static_cast<QStackedLayout *>(_value->parentWidget()->layout());
    stack->setCurrentIndex(loading ? 1 : 0);
}

void DashboardCard::mouseReleaseEvent(QMouseEvent *event)
{
    QFrame::mouseReleaseEvent(event);
    // Qt sends the release to the widget that took the press, even when the pointer has left it.
    // The position test lets the user cancel a click by dragging off the card.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit activated();
}

void DashboardCard::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        // Returning without the base class keeps the key accepted, so it goes no further. Other
        // keys reach the base class, which ignores them and so passes them on to the parent
        // widgets.
        emit activated();
        return;
    }
    QFrame::keyPressEvent(event);
}

void DashboardCard::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    if (!hasFocus())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(brand::kAccent, 2));
    painter.setBrush(Qt::NoBrush);
    // A 2 pixel pen reaches 1 pixel to either side of its path. Moving the path in by 1 puts the
    // ring's outer edge on the card's edge instead of cutting it off.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
}

void DashboardCard::focusInEvent(QFocusEvent *event)
{
    QFrame::focusInEvent(event);
    // The ring is drawn only in paintEvent, so a change of focus asks for a repaint; focusOutEvent
    // does the same to remove it.
    update();
}

void DashboardCard::focusOutEvent(QFocusEvent *event)
{
    QFrame::focusOutEvent(event);
    update();
}

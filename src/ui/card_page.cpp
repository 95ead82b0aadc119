#include "ui/card_page.h"

#include <QEvent>
#include <QFrame>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSpacerItem>
#include <QStyle>
#include <QVBoxLayout>

CardPage::CardPage(int cardWidth, QWidget *parent)
    : QScrollArea(parent), _cardWidth(cardWidth), _card(new QFrame), _content(new QVBoxLayout(_card)),
      _above(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed))
{
    setFrameShape(QFrame::NoFrame);
    // No Tab stop of its own: the page scrolls to the control that has the focus.
    setFocusPolicy(Qt::NoFocus);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("cardPageBackground"));
    auto *outer = new QVBoxLayout(page);
    outer->setSpacing(0);
    outer->addItem(_above);
    outer->addWidget(_card, 0, Qt::AlignLeft);
    outer->addStretch(1);
    _content->setSpacing(14);
    setWidget(page);
    _card->installEventFilter(this);
    applyWidth();
}

bool CardPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _card && event->type() == QEvent::LayoutRequest)
        fitCardHeight();
    return QScrollArea::eventFilter(watched, event);
}

int CardPage::cardHeight() const
{
    if (_narrow)
        return _card->sizeHint().height();
    return std::max(_card->minimumHeight(), _card->sizeHint().height());
}

// A card gets its size hint from the page's layout, which measures wrapped text for
// the page's width: ask the card for its height at its own width instead, its border
// included (wrapped text measured a border too wide comes out a line short).
void CardPage::fitCardHeight()
{
    const int height = _narrow ? 0 : _card->heightForWidth(_cardWidth);
    _card->setMinimumHeight(std::max(height, 0));
    placeCard();
}

void CardPage::recentre()
{
    _centre = true;
    placeCard();
}

// Centred when asked; otherwise the top stays, moving up only as far as a grown
// card needs to fit.
void CardPage::placeCard()
{
    const int margin = _narrow ? 0 : kMargin;
    const int room = viewport()->height();
    const int height = cardHeight();
    // Until the page shows, every placement centres: sizes settle only then.
    if (_centre || !isVisible())
        _top = std::max(margin, (room - height) / 2);
    else if (_top + height + margin > room)
        _top = std::max(margin, room - height - margin);
    _centre = false;
    _above->changeSize(0, _top, QSizePolicy::Minimum, QSizePolicy::Fixed);
    widget()->layout()->invalidate();
}

void CardPage::setCardWidth(int width)
{
    _cardWidth = width;
    applyWidth();
}

void CardPage::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    _centre = true;
    applyWidth();
}

void CardPage::applyWidth()
{
    const bool narrow = width() < kNarrowWidth;
    auto *outer = static_cast<QVBoxLayout *>(widget()->layout());
    if (narrow) {
        _card->setMinimumWidth(0);
        _card->setMaximumWidth(QWIDGETSIZE_MAX);
        outer->setAlignment(_card, Qt::Alignment());
        outer->setContentsMargins(0, 0, 0, 0);
        _content->setContentsMargins(20, 24, 20, 24);
    } else {
        _card->setFixedWidth(_cardWidth);
        // Centred on the whole page: the scroll bar, when it shows, takes its room
        // from the right margin.
        const int left = std::max(kMargin, (width() - _cardWidth) / 2);
        outer->setAlignment(_card, Qt::AlignLeft);
        outer->setContentsMargins(left, 0, 0, kMargin);
        _content->setContentsMargins(32, 28, 32, 24);
    }
    if (narrow == _narrow && _card->property("card").isValid()) {
        fitCardHeight();
        return;
    }
    _narrow = narrow;
    _card->setProperty("card", !narrow);
    _card->style()->unpolish(_card);
    _card->style()->polish(_card);
    fitCardHeight();
}

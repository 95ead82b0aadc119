/*
 * Lays out a scrolling page whose card sits between two stretches, and switches between a
 * fixed-width card and a full-width layout as the page's own width changes. Construction, resizes
 * and setCardWidth go through applyWidth, which ends in fitCardHeight; layout requests on the card
 * call fitCardHeight directly.
 */
#include "widgets/common/card_page.h"

#include <QEvent>
#include <QFrame>
#include <QResizeEvent>
#include <QStyle>
#include <QVBoxLayout>

CardPage::CardPage(int cardWidth, QWidget *parent)
    : QScrollArea(parent), _cardWidth(cardWidth), _card(new QFrame), _content(new QVBoxLayout(_card))
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("cardPageBackground"));
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->addStretch(1);
    outer->addWidget(_card, 0, Qt::AlignHCenter);
    outer->addStretch(1);
    _content->setContentsMargins(32, 32, 32, 28);
    _content->setSpacing(14);
    setWidget(page);
    _card->installEventFilter(this);
    applyWidth();
}

bool CardPage::eventFilter(QObject *watched, QEvent *event)
{
    // The card gets a LayoutRequest when its content changes, such as a label taking longer text,
    // so the height is measured again. The event is still passed on.
    if (watched == _card && event->type() == QEvent::LayoutRequest)
        fitCardHeight();
    return QScrollArea::eventFilter(watched, event);
}

// A centred card gets its size hint from the page's layout, which measures wrapped
// text for the page's width: ask the card's own layout for the card's width instead.
void CardPage::fitCardHeight()
{
    _card->setMinimumHeight(_narrow ? 0 : _content->heightForWidth(_cardWidth));
}

void CardPage::setCardWidth(int width)
{
    _cardWidth = width;
    applyWidth();
}

void CardPage::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    applyWidth();
}

void CardPage::applyWidth()
{
    // A width of 499 is narrow, 500 is not.
    const bool narrow = width() < kNarrowWidth;
    auto *outer = static_cast<QVBoxLayout *>(widget()->layout());
    if (narrow) {
        // setFixedWidth sets both the minimum and the maximum, so both limits must be lifted here
        // or the card would keep its old width.
        _card->setMinimumWidth(0);
        _card->setMaximumWidth(QWIDGETSIZE_MAX);
        outer->setAlignment(_card, Qt::Alignment());
        outer->setContentsMargins(0, 0, 0, 0);
        _content->setContentsMargins(20, 24, 20, 24);
    } else {
        _card->setFixedWidth(_cardWidth);
        outer->setAlignment(_card, Qt::AlignHCenter);
        outer->setContentsMargins(24, 24, 24, 24);
        _content->setContentsMargins(32, 32, 32, 28);
    }
    // The property is still unset on the first call, so the styling below runs then even if narrow
    // equals the initial _narrow.
    if (narrow == _narrow && _card->property("card").isValid()) {
        fitCardHeight();
        return;
    }
    _narrow = narrow;
    _card->setProperty("card", !narrow);
    // Style sheet rules that select on a property are not evaluated again when it changes;
    // polishing anew applies them.
    _card->style()->unpolish(_card);
    _card->style()->polish(_card);
    fitCardHeight();
}

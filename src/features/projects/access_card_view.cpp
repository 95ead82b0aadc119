/*
 * Shows the cards as list rows whose buttons are drawn rather than being widgets, so this code
 * does the hit testing, keyboard choice and repainting itself. New lists go through setCards into
 * the model, whose signals come back to dataChanged. Mouse and keyboard input both end in press,
 * which emits the card's key and the button's action. The chosen button and the spinner angle are
 * kept in the delegate, so after changing either one the view has to ask for a repaint.
 */
#include "features/projects/access_card_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <algorithm>

AccessCardView::AccessCardView(QWidget *parent)
    : QListView(parent), _model(new AccessCardModel(this)), _delegate(new AccessCardDelegate(this)),
      _spinner(new QTimer(this))
{
    setObjectName(QStringLiteral("grantCards"));
    setModel(_model);
    setItemDelegate(_delegate);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionMode(QAbstractItemView::NoSelection);
    setMouseTracking(true);
    setSpacing(0);
    setViewportMargins(16, 16, 16, 4);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    _spinner->setInterval(80);
    connect(_spinner, &QTimer::timeout, this, &AccessCardView::turnSpinners);
}

void AccessCardView::setCards(QList<AccessCard> cards)
{
    // Read before the model changes: a reset drops the current index, and the key is what finds
    // the card again in its new row.
    const QString currentKey = currentIndex().isValid() ? _model->card(currentIndex().row()).key : QString();
    _model->setCards(std::move(cards));
    const bool busy = std::any_of(_model->cards().cbegin(), _model->cards().cend(),
                                  [](const AccessCard &card) { return card.busyWord.has_value(); });
    // Started only when idle, because start() on a running timer begins its interval anew and
    // frequent updates would hold back the next tick.
    if (busy && !_spinner->isActive())
        _spinner->start();
    else if (!busy)
        _spinner->stop();
    if (const int row = _model->rowOf(currentKey); row >= 0 && currentIndex().row() != row)
        setCurrentIndex(_model->index(row));
    else if (row < 0 && _model->rowCount() > 0 && !currentIndex().isValid())
        setCurrentIndex(_model->index(0));
}

AccessCardDelegate::Parts AccessCardView::partsOf(const QString &key) const
{
    const int row = _model->rowOf(key);
    if (row < 0)
        return {};
    // Computed from the row's present rectangle on each call, so the result is stale after a
    // scroll or resize. An unknown key gives empty parts with no buttons.
    return AccessCardDelegate::layOut(_model->card(row), visualRect(_model->index(row)), font());
}

int AccessCardView::focusedButton() const
{
    return currentIndex().isValid() ? _delegate->focusedButton(_model->card(currentIndex().row()).key) : -1;
}

void AccessCardView::press(int row, int button)
{
    const AccessCard &card = _model->card(row);
    // A card's buttons can change while one is chosen, so the index is checked here against the
    // present list; -1 stands for no choice.
    if (button < 0 || button >= int(card.buttons.size()) || !card.buttons.at(button).enabled)
        return;
    emit buttonPressed(card.key, card.buttons.at(button).action);
}

void AccessCardView::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // The base handler comes first because it can make the card current, and currentChanged then
    // chooses a button for it. The clicked button, set below, has to win.
    QListView::mousePressEvent(event);
    if (!index.isValid() || event->button() != Qt::LeftButton)
        return;
    const AccessCardDelegate::Parts parts = partsOf(_model->card(index.row()).key);
    for (int i = 0; i < int(parts.buttons.size()); ++i)
        if (parts.buttons.at(i).contains(event->position().toPoint())) {
            _delegate->setFocusedButton(_model->card(index.row()).key, i);
            viewport()->update(visualRect(index));
            press(index.row(), i);
            return;
        }
}

void AccessCardView::moveButton(int step)
{
    const QModelIndex index = currentIndex();
    if (!index.isValid())
        return;
    const AccessCard &card = _model->card(index.row());
    const int count = int(card.buttons.size());
    int at = _delegate->focusedButton(card.key);
    for (int tries = 0; tries < count; ++tries) {
        // Adding count keeps the remainder from going negative: with three buttons, left from 0
        // gives (0 - 1 + 3) % 3 = 2. Without a choice, right starts at the first button and left
        // at the last. Disabled buttons are passed over, and the bound on tries ends the loop when
        // none is enabled.
        at = at < 0 ? (step > 0 ? 0 : count - 1) : (at + step + count) % count;
        if (card.buttons.at(at).enabled)
            break;
    }
    _delegate->setFocusedButton(card.key, at);
    viewport()->update(visualRect(index));
}

void AccessCardView::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex index = currentIndex();
    switch (event->key()) {
    case Qt::Key_Left:
        moveButton(-1);
        return;
    case Qt::Key_Right:
        moveButton(1);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (index.isValid())
            press(index.row(), focusedButton());
        return;
    default:
        QListView::keyPressEvent(event);
    }
}

void AccessCardView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QListView::currentChanged(current, previous);
    if (!current.isValid())
        return;
    const AccessCard &card = _model->card(current.row());
    // A choice already held for this card stays. The delegate remembers one card's key at a time,
    // so coming back from another card starts again at the first enabled button.
    if (_delegate->focusedButton(card.key) < 0) {
        const auto first = std::find_if(card.buttons.cbegin(), card.buttons.cend(),
                                        [](const AccessCardButton &button) { return button.enabled; });
        _delegate->setFocusedButton(card.key, first == card.buttons.cend() ? -1 : int(first - card.buttons.cbegin()));
    }
}

void AccessCardView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    // Tiles wrap and the buttons move below the next step with the width: lay out at once.
    executeDelayedItemsLayout();
    doItemsLayout();
}

void AccessCardView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles)
{
    // QListView lays every card out again on any change and repaints the whole viewport; a
    // card that kept its height only needs its own rectangle painted.
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
        const QRect shown = visualRect(_model->index(row));
        // One card of another height moves the cards below it, so a single mismatch sends the
        // whole range to the full layout.
        if (AccessCardDelegate::height(_model->card(row), shown.width(), font()) != shown.height()) {
            QListView::dataChanged(topLeft, bottomRight, roles);
            return;
        }
    }
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
}

void AccessCardView::turnSpinners()
{
    // At 30 degrees every 80 ms a full turn takes 12 ticks, about a second.
    _angle = (_angle + 30) % 360;
    _delegate->setSpinnerAngle(_angle);
    for (int row = 0; row < _model->rowCount(); ++row)
        if (_model->card(row).busyWord)
            viewport()->update(partsOf(_model->card(row).key).pill);
}

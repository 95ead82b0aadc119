#pragma once

#include "features/projects/access_card_delegate.h"
#include "features/projects/access_card_model.h"

#include <QListView>

class QTimer;

// The grant cards of the member access page over an AccessCardModel: a changed card is
// repainted in place (laid out again only when its height changed). The list takes the
// focus; the arrows Up and Down choose a card, Left and Right a button of it, Enter or Space
// presses that button; a click on a drawn button presses it.
class AccessCardView : public QListView {
    Q_OBJECT
public:
    explicit AccessCardView(QWidget *parent = nullptr);

    AccessCardModel &cards() { return *_model; }
    void setCards(QList<AccessCard> cards);
    // The drawn parts of a card, in viewport coordinates.
    AccessCardDelegate::Parts partsOf(const QString &key) const;
    int focusedButton() const;

signals:
    void buttonPressed(const QString &key, const QString &action);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles = {}) override;

private:
    void press(int row, int button);
    void moveButton(int step);
    void turnSpinners();

    AccessCardModel *_model;
    AccessCardDelegate *_delegate;
    QTimer *_spinner;
    int _angle = 0;
};

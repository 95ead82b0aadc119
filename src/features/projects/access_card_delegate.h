#pragma once

#include "extension/feature_access.h"

#include <QHash>
#include <QList>
#include <QPixmap>
#include <QRect>
#include <QStyledItemDelegate>

// Draws the grant cards of the member access page from their AccessCard values: header
// (status tile, title, account badge, address, status pill or busy badge), the tinted status
// box, the tiles, the next step and the buttons. A card's height follows its tiles and the
// width alone, so a change of status, buttons or busy state repaints the card in place.
class QListView;

class AccessCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // Where the parts of a card are, in view coordinates.
    struct Parts {
        QRect card;
        QRect pill;
        QRect description;
        QList<QRect> tiles;
        QRect nextStep;
        QList<QRect> buttons;
    };

    explicit AccessCardDelegate(QListView *view);

    static Parts layOut(const AccessCard &card, const QRect &rect, const QFont &font);
    static int height(const AccessCard &card, int width, const QFont &font);
    // The button drawn with the focus ring (the keyboard's choice), -1 for none.
    void setFocusedButton(const QString &key, int button);
    int focusedButton(const QString &key) const { return key == _focusKey ? _focusButton : -1; }
    void setSpinnerAngle(int angle) { _angle = angle; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

private:
    // The drawn icons by icon, colour and size: drawing one from its vector form per paint
    // cost more than the rest of the card.
    QPixmap icon(LineIcon icon, const QColor &color, int size) const;

    QListView *_view;
    mutable QHash<QString, QPixmap> _icons;
    QString _focusKey;
    int _focusButton = -1;
    int _angle = 0;
};

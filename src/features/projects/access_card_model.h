#pragma once

#include "extension/feature_access.h"

#include <QAbstractListModel>

// The grant cards of the member access page. setCards takes the whole new list: cards gone
// are removed and new ones inserted, the cards that stay and differ are reported changed (one
// row each), so the view keeps its place; only cards that stay in another order lay the list
// out anew.
class AccessCardModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    void setCards(QList<AccessCard> cards);
    const QList<AccessCard> &cards() const { return _cards; }
    const AccessCard &card(int row) const { return _cards.at(row); }
    int rowOf(const QString &key) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<AccessCard> _cards;
};

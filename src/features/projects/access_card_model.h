#pragma once

#include "extension/feature_access.h"

#include <QAbstractListModel>

// The grant cards of the member access page. setCards takes the whole new list: when the
// keys are the same, in the same order, only the cards that differ are reported changed
// (one row each); otherwise the list is laid out anew.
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

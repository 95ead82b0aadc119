#include "features/projects/access_card_model.h"

#include <algorithm>

void AccessCardModel::setCards(QList<AccessCard> cards)
{
    const bool sameKeys = cards.size() == _cards.size()
                          && std::equal(cards.cbegin(), cards.cend(), _cards.cbegin(),
                                        [](const AccessCard &a, const AccessCard &b) { return a.key == b.key; });
    if (!sameKeys) {
        beginResetModel();
        _cards = std::move(cards);
        endResetModel();
        return;
    }
    for (int row = 0; row < int(cards.size()); ++row) {
        if (cards.at(row) == _cards.at(row))
            continue;
        _cards[row] = std::move(cards[row]);
        emit dataChanged(index(row), index(row));
    }
}

int AccessCardModel::rowOf(const QString &key) const
{
    for (int row = 0; row < int(_cards.size()); ++row)
        if (_cards.at(row).key == key)
            return row;
    return -1;
}

int AccessCardModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_cards.size());
}

QVariant AccessCardModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(_cards.size()))
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return _cards.at(index.row()).title;
    return {};
}

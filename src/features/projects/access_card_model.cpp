/*
 * Turns a whole replacement list into row removals, insertions and change signals by comparing
 * card keys, or into one reset when the keys repeat or the surviving cards change order. Views
 * read the title through data(); the other fields go out through cards() and card().
 */
#include "features/projects/access_card_model.h"

#include <QSet>

void AccessCardModel::setCards(QList<AccessCard> cards)
{
    QSet<QString> nextKeys;
    QStringList incoming;
    for (const AccessCard &card : cards) {
        nextKeys.insert(card.key);
        incoming.append(card.key);
    }
    QSet<QString> heldKeys;
    QStringList kept;
    for (const AccessCard &card : std::as_const(_cards)) {
        heldKeys.insert(card.key);
        if (nextKeys.contains(card.key))
            kept.append(card.key);
    }
    // Now incoming holds the surviving keys in their new order and kept holds them in the old one.
    // Held A B C against new C X A gives A C and C A, so the model is reset.
    incoming.removeIf([&](const QString &key) { return !heldKeys.contains(key); });
    // Cards that stay in another order (or a key twice): laid out anew.
    if (kept != incoming || nextKeys.size() != cards.size() || heldKeys.size() != _cards.size()) {
        beginResetModel();
        _cards = std::move(cards);
        endResetModel();
        return;
    }
    // Backwards, so a removal does not shift the rows still to be visited.
    for (int row = int(_cards.size()) - 1; row >= 0; --row)
        if (!nextKeys.contains(_cards.at(row).key)) {
            beginRemoveRows({}, row, row);
            _cards.removeAt(row);
            endRemoveRows();
        }
    // What is left stands in the new order: each card of the new list is the next kept one or new.
    for (int row = 0; row < int(cards.size()); ++row) {
        // With A B held and A X B wanted, row 1 differs, X goes in before B, and row 2 then
        // matches.
        if (row >= int(_cards.size()) || _cards.at(row).key != cards.at(row).key) {
            beginInsertRows({}, row, row);
            _cards.insert(row, std::move(cards[row]));
            endInsertRows();
        } else if (!(cards.at(row) == _cards.at(row))) {
            _cards[row] = std::move(cards[row]);
            emit dataChanged(index(row), index(row));
        }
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

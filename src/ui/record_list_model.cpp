#include "ui/record_list_model.h"

#include <QHash>
#include <algorithm>

namespace {

// The same line of the list: an entry whose kind changes is another line (of another size),
// so views need only repaint a changed entry, never lay the list out again.
bool sameLine(const RecordEntry &a, const RecordEntry &b)
{
    return a.key == b.key && a.kind == b.kind;
}

} // namespace

void RecordListModel::setEntries(QList<RecordEntry> next)
{
    // The common case, records changed in place: the same keys in the same order.
    if (next.size() == _entries.size() && std::equal(next.begin(), next.end(), _entries.begin(), sameLine)) {
        for (int row = 0; row < next.size(); ++row)
            if (!(_entries[row] == next[row])) {
                _entries[row] = std::move(next[row]);
                emit dataChanged(index(row), index(row));
            }
        return;
    }
    QHash<QString, int> nextRow;
    nextRow.reserve(next.size());
    for (int i = 0; i < next.size(); ++i)
        nextRow.insert(next[i].key, i);
    // The longest run of kept rows already in the new order stays where it is; every other
    // row goes, and comes back below as an insertion where the new list has it.
    const qsizetype count = _entries.size();
    QList<int> target(count);
    for (qsizetype row = 0; row < count; ++row)
        if (const int at = nextRow.value(_entries[row].key, -1); at >= 0 && sameLine(_entries[row], next[at]))
            target[row] = at;
        else
            target[row] = -1;
    QList<int> tails;
    QList<int> previous(count, -1);
    for (int row = 0; row < count; ++row) {
        if (target[row] < 0)
            continue;
        const auto at = std::lower_bound(tails.begin(), tails.end(), target[row],
                                         [&](int kept, int wanted) { return target[kept] < wanted; });
        const qsizetype position = at - tails.begin();
        previous[row] = position > 0 ? tails[position - 1] : -1;
        if (at == tails.end())
            tails.append(row);
        else
            *at = row;
    }
    QList<bool> gone(count, true);
    for (int row = tails.isEmpty() ? -1 : tails.last(); row >= 0; row = previous[row])
        gone[row] = false;
    removeRuns(gone);

    // The rows left are in the new order: walk both lists, inserting the runs between them.
    int row = 0;
    for (qsizetype i = 0; i < next.size();) {
        if (row < _entries.size() && sameLine(_entries[row], next[i])) {
            if (!(_entries[row] == next[i])) {
                _entries[row] = std::move(next[i]);
                emit dataChanged(index(row), index(row));
            }
            ++row;
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < next.size() && (row >= _entries.size() || !sameLine(next[end], _entries[row])))
            ++end;
        const int added = int(end - i);
        beginInsertRows({}, row, row + added - 1);
        _entries.insert(row, added, RecordEntry{});
        for (int k = 0; k < added; ++k)
            _entries[row + k] = std::move(next[i + k]);
        endInsertRows();
        row += added;
        i = end;
    }
}

void RecordListModel::setEntry(int row, RecordEntry entry)
{
    Q_ASSERT(sameLine(_entries.at(row), entry));
    if (_entries[row] == entry)
        return;
    _entries[row] = std::move(entry);
    emit dataChanged(index(row), index(row));
}

void RecordListModel::removeRuns(const QList<bool> &gone)
{
    for (int last = int(gone.size()) - 1; last >= 0; --last) {
        if (!gone[last])
            continue;
        int first = last;
        while (first > 0 && gone[first - 1])
            --first;
        beginRemoveRows({}, first, last);
        _entries.remove(first, last - first + 1);
        endRemoveRows();
        last = first;
    }
}

int RecordListModel::rowOf(const QString &key) const
{
    for (int row = 0; row < _entries.size(); ++row)
        if (_entries[row].key == key)
            return row;
    return -1;
}

int RecordListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_entries.size());
}

QVariant RecordListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _entries.size())
        return {};
    const RecordEntry &entry = _entries[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return entry.title;
    case Qt::AccessibleTextRole:
        return entry.subtitle.isEmpty() ? entry.title : entry.title + QStringLiteral(", ") + entry.subtitle;
    case TextsRole: {
        QStringList texts{entry.title, entry.subtitle};
        texts += entry.details;
        if (entry.leadTag)
            texts.append(entry.leadTag->text);
        for (const QList<RecordTag> *tags : {&entry.tags, &entry.badges})
            for (const RecordTag &tag : *tags)
                texts.append(tag.text);
        texts.append(entry.status);
        if (entry.action)
            texts.append(entry.action->toolTip);
        texts.removeAll(QString());
        return texts;
    }
    default:
        return {};
    }
}

Qt::ItemFlags RecordListModel::flags(const QModelIndex &index) const
{
    // A break and an empty group's note are no place for the keyboard to stop.
    if (index.isValid() && index.row() < _entries.size()
        && (_entries[index.row()].kind == RecordEntry::Kind::Break || _entries[index.row()].kind == RecordEntry::Kind::Note))
        return Qt::NoItemFlags;
    return QAbstractListModel::flags(index);
}

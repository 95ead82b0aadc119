#pragma once

#include "ui/record_entry.h"

#include <QAbstractListModel>

// The entries of a record list. setEntries takes the whole new list and changes only
// what differs, by key: entries gone are removed, new ones inserted, changed ones
// reported as one changed row each, so views keep their place, selection and
// the indexes of every other row. A record that moved, or whose kind changed, is removed and
// inserted again: a changed row keeps its size.
class RecordListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    // Every text the entry draws (title, subtitle, details, tags, badges, status), as a
    // QStringList: what a reader of the list sees without painting it.
    static constexpr int TextsRole = Qt::UserRole + 1;

    void setEntries(QList<RecordEntry> next);
    // Replaces the entry of one row, of the same key and kind, reporting that row alone.
    void setEntry(int row, RecordEntry entry);
    const QList<RecordEntry> &entries() const { return _entries; }
    const RecordEntry &entry(int row) const { return _entries.at(row); }
    // The row of the key; -1 when absent.
    int rowOf(const QString &key) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    // A break is neither selected nor current.
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    void removeRuns(const QList<bool> &gone);

    QList<RecordEntry> _entries;
};

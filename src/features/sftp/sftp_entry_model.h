#pragma once

#include "features/sftp/sftp_file_entry.h"
#include "features/sftp/sftp_rules.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>
#include <QSet>

// The entries of one pane: the folder's listing, the filter's view of it, the checked
// names and the compare tints. The filter lives here rather than in a proxy: a keystroke
// on a folder of 100,000 entries is one reset of the shown rows, not thousands of removed
// runs. A removal or a listing of the same folder is one layout change, so the view keeps
// its place and current row; a check box or a tint changes its own row.
class SftpEntryModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { NameColumn, SizeColumn, DateColumn, ButtonsColumn, ColumnCount };

    explicit SftpEntryModel(bool remote, QObject *parent = nullptr);

    void setIcons(const QIcon &folder, const QIcon &file);
    // A new folder starts with nothing checked; the same folder keeps the checked names
    // still listed.
    void setEntries(const QList<SftpFileEntry> &entries, bool sameFolder);
    void setFilter(const QString &text);
    // Names in listing order are found in one pass without hashing.
    void removeNames(const QStringList &names);
    void setCompareStates(const QHash<QString, SftpCompareState> &results, const QString &prefix);
    void setCheckedRow(int row, bool checked);
    void clearChecked();
    void retranslate();

    // The listing as it stands, what left it taken out.
    QList<SftpFileEntry> entries() const;
    const SftpFileEntry &entryAt(int row) const { return _entries.at(_rows.at(row)); }
    // The checked entries in listing order, ".." left out.
    QList<SftpFileEntry> checkedEntries() const;
    bool hasChecked() const { return !_checked.isEmpty(); }
    // Entries of the folder, ".." not counted.
    int itemCount() const { return _itemCount; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

signals:
    void checkedChanged();

private:
    QList<int> shownRows() const;
    void countItems();
    void rowChanged(int row);
    QColor tint(const SftpFileEntry &entry) const;

    bool _remote;
    // The folder's listing as it came; an entry removed since is only marked, so a removal
    // moves no entry.
    QList<SftpFileEntry> _entries;
    QList<bool> _removed;
    // Lower-cased names, made on the first filter of a listing.
    mutable QStringList _lowerNames;
    // The entry shown in each row, ascending.
    QList<int> _rows;
    QString _needle;
    QSet<QString> _checked;
    QHash<QString, SftpCompareState> _compare;
    QString _comparePrefix;
    bool _compareActive = false;
    QIcon _folderIcon;
    QIcon _fileIcon;
    int _itemCount = 0;
};

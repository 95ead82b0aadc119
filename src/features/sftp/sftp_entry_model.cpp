/*
 * Holds one folder listing and serves it as a table. Rows are not entries: _rows lists the indexes
 * into _entries that are not marked removed and pass the filter, and entryAt() goes through it.
 * Methods that change the listing or the filter rebuild _rows with shownRows() between the model's
 * change signals, so views do not read half-updated rows. Checks and compare results are kept by
 * name instead of by row, so a filter change leaves them as they are.
 */
#include "features/sftp/sftp_entry_model.h"

#include "features/sftp/sftp_format.h"
#include "features/sftp/sftp_row_buttons.h"
#include "l10n/localization_scope.h"

#include <QColor>
#include <algorithm>

namespace {

// The fourth number is the alpha: 41 of 255 is about 16 %, so the row's background shows through.
// Other states give an invalid colour, which data() turns into no background.
QColor compareTint(SftpCompareState state)
{
    switch (state) {
    case SftpCompareState::OnlyHere:
        return QColor(0xF5, 0x9E, 0x0B, 41);
    case SftpCompareState::Newer:
        return QColor(0x51, 0xCF, 0x66, 41);
    case SftpCompareState::Older:
        return QColor(0x3B, 0x82, 0xF6, 36);
    case SftpCompareState::SizeMismatch:
    case SftpCompareState::TypeMismatch:
        return QColor(0xEF, 0x44, 0x44, 41);
    default:
        return QColor();
    }
}

} // namespace

SftpEntryModel::SftpEntryModel(bool remote, QObject *parent) : QAbstractTableModel(parent), _remote(remote) {}

void SftpEntryModel::setIcons(const QIcon &folder, const QIcon &file)
{
    _folderIcon = folder;
    _fileIcon = file;
}

void SftpEntryModel::setEntries(const QList<SftpFileEntry> &entries, bool sameFolder)
{
    if (!sameFolder) {
        beginResetModel();
        _entries = entries;
        // Runs parallel to _entries, index by index, so it is rebuilt with it and before
        // shownRows() reads it.
        _removed = QList<bool>(_entries.size(), false);
        // shownRows() refills this cache when its size differs from the listing's; without the
        // clear, a new listing of the same length would be filtered by the old names.
        _lowerNames.clear();
        _checked.clear();
        _rows = shownRows();
        countItems();
        endResetModel();
        emit checkedChanged();
        return;
    }
    // One layout change: each persistent index (the current row, the hovered one) follows
    // its name, looked for only among the few such names.
    emit layoutAboutToBeChanged();
    // The names are read now because the rows of these indexes mean nothing once _entries and
    // _rows are replaced.
    const QModelIndexList before = persistentIndexList();
    QStringList names;
    for (const QModelIndex &index : before)
        names.append(entryAt(index.row()).name);
    _entries = entries;
    _removed = QList<bool>(_entries.size(), false);
    _lowerNames.clear();
    _rows = shownRows();
    QModelIndexList after;
    for (qsizetype i = 0; i < before.size(); ++i) {
        int found = -1;
        for (int row = 0; row < _rows.size() && found < 0; ++row) {
            if (entryAt(row).name == names.at(i))
                found = row;
        }
        // An entry that left the listing or is hidden by the filter gets an invalid index, which
        // ends that persistent index.
        after.append(found < 0 ? QModelIndex() : index(found, before.at(i).column()));
    }
    changePersistentIndexList(before, after);
    // Looks through the whole listing and not just the shown rows, so a checked entry hidden by
    // the filter stays checked.
    QSet<QString> checked;
    if (!_checked.isEmpty()) {
        for (const SftpFileEntry &entry : std::as_const(_entries)) {
            if (_checked.contains(entry.name))
                checked.insert(entry.name);
        }
    }
    // The new set is a subset of the old one, so a different size means that some checked name has
    // gone.
    const bool checkedLeft = checked.size() != _checked.size();
    _checked = std::move(checked);
    countItems();
    emit layoutChanged();
    if (checkedLeft)
        emit checkedChanged();
}

void SftpEntryModel::setFilter(const QString &text)
{
    const QString needle = text.trimmed().toLower();
    // Typing that changes only case or outer spaces ends here, which spares the view a reset and
    // the loss of its selection.
    if (needle == _needle)
        return;
    beginResetModel();
    _needle = needle;
    _rows = shownRows();
    endResetModel();
}

void SftpEntryModel::removeNames(const QStringList &names)
{
    QList<int> gone;
    qsizetype next = 0;
    // Walks listing and names side by side: for a, b, c, d and the names b, d it collects 1 and 3.
    // Given d, b it finds d at the end, b is left over, and the lookup below takes over.
    for (int i = 0; i < _entries.size() && next < names.size(); ++i) {
        if (!_removed.at(i) && _entries.at(i).name == names.at(next)) {
            gone.append(i);
            ++next;
        }
    }
    if (next < names.size()) {
        // Not in listing order: looked up by name.
        const QSet<QString> wanted(names.begin(), names.end());
        // Starts again from nothing, since the first pass may have found some names. Names that
        // are not listed are ignored here.
        gone.clear();
        for (int i = 0; i < _entries.size(); ++i) {
            if (!_removed.at(i) && wanted.contains(_entries.at(i).name))
                gone.append(i);
        }
    }
    if (gone.isEmpty())
        return;
    emit layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    QList<int> entryOf;
    // Entries do not move on a removal, so the index into _entries still identifies the entry
    // after _rows is rebuilt.
    for (const QModelIndex &index : before)
        entryOf.append(_rows.at(index.row()));
    bool checkedLeft = false;
    for (const int i : std::as_const(gone)) {
        _removed[i] = true;
        // remove() stands before the || on purpose: the other way round, it would be skipped once
        // one checked name had been found.
        checkedLeft = _checked.remove(_entries.at(i).name) || checkedLeft;
        _itemCount -= _entries.at(i).isParent() ? 0 : 1;
    }
    _rows = shownRows();
    QModelIndexList after;
    for (qsizetype i = 0; i < before.size(); ++i) {
        // The binary search relies on _rows being ascending. With entry 1 removed, rows 0, 1, 2, 3
        // become 0, 2, 3: an index on entry 2 moves from row 2 to row 1, and one on entry 1
        // becomes invalid.
        const auto found = std::lower_bound(_rows.cbegin(), _rows.cend(), entryOf.at(i));
        const bool kept = found != _rows.cend() && *found == entryOf.at(i);
        after.append(kept ? index(int(found - _rows.cbegin()), before.at(i).column()) : QModelIndex());
    }
    changePersistentIndexList(before, after);
    emit layoutChanged();
    if (checkedLeft)
        emit checkedChanged();
}

// Returns indexes into _entries in ascending order, which removeNames() needs for its search. The
// parent row passes any filter, so the way up stays visible.
QList<int> SftpEntryModel::shownRows() const
{
    QList<int> rows;
    rows.reserve(_entries.size());
    if (_needle.isEmpty()) {
        for (int i = 0; i < _entries.size(); ++i) {
            if (!_removed.at(i))
                rows.append(i);
        }
        return rows;
    }
    if (_lowerNames.size() != _entries.size()) {
        _lowerNames.clear();
        _lowerNames.reserve(_entries.size());
        for (const SftpFileEntry &entry : _entries)
            _lowerNames.append(entry.name.toLower());
    }
    for (int i = 0; i < _entries.size(); ++i) {
        if (!_removed.at(i) && (_entries.at(i).isParent() || _lowerNames.at(i).contains(_needle)))
            rows.append(i);
    }
    return rows;
}

// Does not look at _removed, so it is right only just after a new listing has cleared the marks;
// removeNames() lowers the count itself.
void SftpEntryModel::countItems()
{
    _itemCount = 0;
    for (const SftpFileEntry &entry : std::as_const(_entries))
        _itemCount += entry.isParent() ? 0 : 1;
}

QList<SftpFileEntry> SftpEntryModel::entries() const
{
    QList<SftpFileEntry> listed;
    listed.reserve(_entries.size());
    for (qsizetype i = 0; i < _entries.size(); ++i) {
        if (!_removed.at(i))
            listed.append(_entries.at(i));
    }
    return listed;
}

// Results are looked up as prefix plus entry name. A name without a result counts as Missing,
// which has no tint, so an empty table clears the colours.
void SftpEntryModel::setCompareStates(const QHash<QString, SftpCompareState> &results, const QString &prefix)
{
    _compare = results;
    _comparePrefix = prefix;
    _compareActive = true;
    if (!_rows.isEmpty())
        emit dataChanged(index(0, 0), index(int(_rows.size()) - 1, ButtonsColumn), {Qt::BackgroundRole});
}

void SftpEntryModel::setCheckedRow(int row, bool checked)
{
    const QString &name = entryAt(row).name;
    // An unchanged state sends no signals, so repeated calls do not make listeners work again.
    if (checked == _checked.contains(name))
        return;
    if (checked)
        _checked.insert(name);
    else
        _checked.remove(name);
    rowChanged(row);
    emit checkedChanged();
}

void SftpEntryModel::clearChecked()
{
    if (_checked.isEmpty())
        return;
    _checked.clear();
    // The background is included because a check also tints its row.
    if (!_rows.isEmpty())
        emit dataChanged(index(0, 0), index(int(_rows.size()) - 1, ButtonsColumn), {Qt::CheckStateRole, Qt::BackgroundRole});
    emit checkedChanged();
}

// Headers and the size and date texts are produced on each request, so telling the views to ask
// again is enough.
void SftpEntryModel::retranslate()
{
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
    if (!_rows.isEmpty())
        emit dataChanged(index(0, SizeColumn), index(int(_rows.size()) - 1, DateColumn), {Qt::DisplayRole});
}

void SftpEntryModel::rowChanged(int row)
{
    emit dataChanged(index(row, 0), index(row, ButtonsColumn), {Qt::CheckStateRole, Qt::BackgroundRole});
}

QList<SftpFileEntry> SftpEntryModel::checkedEntries() const
{
    QList<SftpFileEntry> checked;
    if (_checked.isEmpty())
        return checked;
    // Goes over _entries and not _rows: checked entries hidden by the filter are returned too.
    for (qsizetype i = 0; i < _entries.size(); ++i) {
        if (!_removed.at(i) && !_entries.at(i).isParent() && _checked.contains(_entries.at(i).name))
            checked.append(_entries.at(i));
    }
    return checked;
}

int SftpEntryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_rows.size());
}

int SftpEntryModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

// A check wins over a compare result; unchecking the row brings the compare tint back.
QColor SftpEntryModel::tint(const SftpFileEntry &entry) const
{
    if (_checked.contains(entry.name))
        return QColor(0x63, 0x66, 0xF1, 31);
    if (_compareActive)
        return compareTint(_compare.value(_comparePrefix + entry.name, SftpCompareState::Missing));
    return QColor();
}

QVariant SftpEntryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _rows.size())
        return {};
    const SftpFileEntry &entry = entryAt(index.row());
    if (role == Qt::BackgroundRole) {
        const QColor color = entry.isParent() ? QColor() : tint(entry);
        return color.isValid() ? QVariant(color) : QVariant();
    }
    switch (index.column()) {
    case NameColumn:
        switch (role) {
        case Qt::DisplayRole:
            // The display role carries a form made for showing. Code that needs the real name has
            // to read Qt::UserRole.
            return sftpVisibleName(entry.name);
        case Qt::UserRole:
            return entry.name;
        case Qt::DecorationRole:
            return entry.isDir ? _folderIcon : _fileIcon;
        case Qt::CheckStateRole:
            // An invalid value makes the view draw no check box on the parent row.
            return entry.isParent() ? QVariant() : QVariant(_checked.contains(entry.name) ? Qt::Checked : Qt::Unchecked);
        default:
            return {};
        }
    case SizeColumn:
    case DateColumn:
        if (role == Qt::TextAlignmentRole)
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        if (role != Qt::DisplayRole)
            return {};
        if (index.column() == SizeColumn)
            return entry.isDir ? QStringLiteral("—") : formatSftpSize(entry.size);
        return entry.isParent() ? QString() : formatSftpDate(entry.modified);
    case ButtonsColumn:
        if (role == SftpRowButtonsDelegate::kRemoteRole)
            return _remote;
        if (role == SftpRowButtonsDelegate::kActionsRole && !entry.isParent()) {
            QVariantList actions;
            for (const SftpRowAction action : sftp_row_buttons::actionsFor(_remote, entry))
                actions.append(int(action));
            return actions;
        }
        return {};
    default:
        return {};
    }
}

// Sends no signal of its own because setCheckedRow() does. A partially checked value counts as
// unchecked.
bool SftpEntryModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::CheckStateRole || index.column() != NameColumn)
        return false;
    const SftpFileEntry &entry = entryAt(index.row());
    if (entry.isParent())
        return false;
    setCheckedRow(index.row(), value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags SftpEntryModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // The parent row can be selected but neither dragged nor checked, in line with setData() and
    // checkedEntries().
    if (!entryAt(index.row()).isParent()) {
        flags |= Qt::ItemIsDragEnabled;
        if (index.column() == NameColumn)
            flags |= Qt::ItemIsUserCheckable;
    }
    return flags;
}

QVariant SftpEntryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case NameColumn:
        return l10n().name();
    case SizeColumn:
        return l10n().columnSize();
    case DateColumn:
        return l10n().columnModified();
    default:
        return QString();
    }
}

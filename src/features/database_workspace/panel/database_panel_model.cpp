/*
 * Turns the arranged sections into a flat list of lines and serves them as a list model. rowsOf()
 * builds the lines without touching the model. setRows() then compares them with the present ones
 * by key(), so views get removals, insertions and updates rather than a reset and can keep their
 * selection and scroll position. data() picks its answer by the kind of the row.
 */
#include "features/database_workspace/panel/database_panel_model.h"

#include "l10n/localization_scope.h"

QString DatabasePanelRow::key() const
{
    // The prefix keeps the kinds apart: group 5 gives h:5 for its header and e:5 for its empty
    // line, so the two never match.
    switch (kind) {
    case Header:
        return QStringLiteral("h:") + QString::number(group.id);
    case Empty:
        return QStringLiteral("e:") + QString::number(group.id);
    case Profile:
        break;
    }
    return QStringLiteral("p:") + profile.id;
}

QList<DatabasePanelRow> DatabasePanelModel::rowsOf(const DatabasePanelSections &sections, const QSet<qint64> &collapsed)
{
    QList<DatabasePanelRow> rows;
    for (const DatabasePanelSection &section : sections.sections) {
        const bool closed = collapsed.contains(section.group.id);
        rows.append({.kind = DatabasePanelRow::Header, .group = section.group, .count = int(section.profiles.size()),
                     .collapsed = closed});
        // A closed section adds its header alone; the header's count still tells how many profiles
        // it holds.
        if (closed)
            continue;
        if (section.profiles.isEmpty())
            rows.append({.kind = DatabasePanelRow::Empty, .group = section.group});
        for (const DatabaseProfile &profile : section.profiles)
            rows.append({.kind = DatabasePanelRow::Profile, .group = section.group, .profile = profile, .inGroup = true});
    }
    for (const DatabaseProfile &profile : sections.ungrouped)
        rows.append({.kind = DatabasePanelRow::Profile, .profile = profile});
    return rows;
}

void DatabasePanelModel::setRows(QList<DatabasePanelRow> rows)
{
    const qsizetype oldCount = _rows.size();
    const qsizetype newCount = rows.size();
    qsizetype prefix = 0;
    while (prefix < oldCount && prefix < newCount && _rows.at(prefix).key() == rows.at(prefix).key())
        ++prefix;
    // The suffix stops where the prefix ended, so no row is counted in both. Going from h:1, p:a,
    // p:b, h:2 to h:1, h:2, both are 1 and rows 1 to 2 are removed.
    qsizetype suffix = 0;
    while (suffix < oldCount - prefix && suffix < newCount - prefix
           && _rows.at(oldCount - 1 - suffix).key() == rows.at(newCount - 1 - suffix).key())
        ++suffix;
    if (oldCount - suffix > prefix) {
        beginRemoveRows({}, int(prefix), int(oldCount - suffix - 1));
        _rows.remove(prefix, oldCount - suffix - prefix);
        endRemoveRows();
    }
    if (newCount - suffix > prefix) {
        beginInsertRows({}, int(prefix), int(newCount - suffix - 1));
        // Blank rows make room in one step and must be filled before endInsertRows(), when views
        // may start to read them.
        _rows.insert(prefix, newCount - suffix - prefix, DatabasePanelRow());
        for (qsizetype i = prefix; i < newCount - suffix; ++i)
            _rows[i] = rows.at(i);
        endInsertRows();
    }
    // Both lists now hold the same keys in the same order, so what still differs is content, such
    // as a name or a count.
    for (qsizetype i = 0; i < newCount; ++i) {
        if (_rows.at(i) == rows.at(i))
            continue;
        _rows[i] = rows.at(i);
        emit dataChanged(index(int(i)), index(int(i)));
    }
}

int DatabasePanelModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_rows.size());
}

QVariant DatabasePanelModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _rows.size())
        return {};
    const DatabasePanelRow &row = _rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        if (row.kind == DatabasePanelRow::Header)
            return row.group.name;
        if (row.kind == DatabasePanelRow::Empty)
            return l10n().noDatabasesInThisGroup();
        return row.profile.name;
    case KindRole:
        return int(row.kind);
    case ProfileIdRole:
        return row.kind == DatabasePanelRow::Profile ? QVariant(row.profile.id) : QVariant();
    default:
        return {};
    }
}

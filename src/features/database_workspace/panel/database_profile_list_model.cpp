/*
 * Shows a list of profiles as rows of a Qt list model. setProfiles compares the new list with the
 * held one and signals either a full reset or single changed rows, and views then read the rows
 * back through data().
 */
#include "features/database_workspace/panel/database_profile_list_model.h"

void DatabaseProfileListModel::setProfiles(const QList<DatabaseProfile> &profiles)
{
    bool sameRows = profiles.size() == _profiles.size();
    for (qsizetype i = 0; sameRows && i < profiles.size(); ++i)
        sameRows = profiles.at(i).id == _profiles.at(i).id;
    // A reset makes views drop their selection and current row, so it is kept for rows that were
    // added, removed or moved.
    if (!sameRows) {
        beginResetModel();
        _profiles = profiles;
        endResetModel();
        return;
    }
    for (qsizetype i = 0; i < profiles.size(); ++i) {
        if (profiles.at(i) == _profiles.at(i))
            continue;
        _profiles[i] = profiles.at(i);
        emit dataChanged(index(int(i)), index(int(i)));
    }
}

int DatabaseProfileListModel::rowCount(const QModelIndex &parent) const
{
    // Rows of a flat list have no children, so a valid parent has none.
    return parent.isValid() ? 0 : int(_profiles.size());
}

QVariant DatabaseProfileListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _profiles.size())
        return {};
    const DatabaseProfile &profile = _profiles.at(index.row());
    switch (role) {
    case Qt::DisplayRole: {
        // An SQLite profile is located by its file, not a host. An empty address also leaves out
        // the separator.
        const QString address = profile.engine == DatabaseEngine::sqlite
                                    ? profile.databaseFile.value_or(QString())
                                    : profile.host;
        return profile.name + QStringLiteral("\n") + database_engine::label(profile.engine)
               + (address.isEmpty() ? QString() : QStringLiteral(" · ") + address);
    }
    case ProfileIdRole:
        return profile.id;
    default:
        return {};
    }
}

#pragma once

#include "inventory/database_profile.h"

#include <QAbstractListModel>

// The saved profiles as list rows: the name, then the engine and the address.
class DatabaseProfileListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { ProfileIdRole = Qt::UserRole + 1 };

    using QAbstractListModel::QAbstractListModel;

    // The same profiles in the same order change only the rows that differ.
    void setProfiles(const QList<DatabaseProfile> &profiles);
    const QList<DatabaseProfile> &profiles() const { return _profiles; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QList<DatabaseProfile> _profiles;
};

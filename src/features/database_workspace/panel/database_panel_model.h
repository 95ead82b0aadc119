#pragma once

#include "features/database_workspace/panel/database_panel_sections.h"

#include <QAbstractListModel>
#include <QSet>

// One line of the database panel: a section header, a profile, or the text of an empty
// section.
struct DatabasePanelRow {
    enum Kind { Header, Profile, Empty };

    Kind kind = Profile;
    DatabaseGroup group = {};
    int count = 0;
    bool collapsed = false;
    DatabaseProfile profile = {};
    bool inGroup = false;

    // What stays the same while the row's content changes.
    QString key() const;
    bool operator==(const DatabasePanelRow &) const = default;
};

// The panel's lines. A new set of lines changes only what differs: rows whose content
// changed are updated in place and the differing stretch between equal ends is removed
// and inserted (a collapsed section removes just its rows).
class DatabasePanelModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { KindRole = Qt::UserRole + 1, ProfileIdRole };

    using QAbstractListModel::QAbstractListModel;

    static QList<DatabasePanelRow> rowsOf(const DatabasePanelSections &sections, const QSet<qint64> &collapsed);
    void setRows(QList<DatabasePanelRow> rows);
    const DatabasePanelRow &row(int index) const { return _rows.at(index); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QList<DatabasePanelRow> _rows;
};

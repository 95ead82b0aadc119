#pragma once

#include "features/database_services/results/database_query_result.h"

#include <QAbstractTableModel>

// The result grid's rows, read in place from the result's compact row store: a cell
// becomes a QString only while the view paints it. A later state of the same result (rows
// that streamed in since) only inserts the new rows.
class DatabaseResultModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    void setResult(DatabaseQueryResult result);
    const DatabaseQueryResult &result() const { return _result; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    DatabaseQueryResult _result;
};

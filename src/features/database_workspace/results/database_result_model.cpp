#include "features/database_workspace/results/database_result_model.h"

#include <QColor>
#include <QPalette>
#include <QApplication>

namespace {

// Long cells are cut for the grid; the whole value stays in the result.
constexpr int kShownCellLength = 500;

} // namespace

void DatabaseResultModel::setResult(DatabaseQueryResult result)
{
    beginResetModel();
    _result = std::move(result);
    endResetModel();
}

int DatabaseResultModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : _result.rows.size();
}

int DatabaseResultModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_result.columns.size());
}

QVariant DatabaseResultModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.column() >= _result.rows.cellCount(index.row()))
        return {};
    const bool null = _result.rows.isNull(index.row(), index.column());
    switch (role) {
    case Qt::DisplayRole: {
        if (null)
            return QStringLiteral("NULL");
        const QStringView text = _result.rows.text(index.row(), index.column());
        return text.left(kShownCellLength).toString();
    }
    case Qt::ToolTipRole:
        return null ? QVariant() : QVariant(_result.rows.text(index.row(), index.column()).left(kShownCellLength).toString());
    case Qt::ForegroundRole:
        if (null)
            return QApplication::palette().color(QPalette::PlaceholderText);
        return {};
    default:
        return {};
    }
}

QVariant DatabaseResultModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    return section < _result.columns.size() ? QVariant(_result.columns.at(section).name) : QVariant();
}

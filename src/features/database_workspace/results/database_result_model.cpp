#include "features/database_workspace/results/database_result_model.h"

#include "ui/plain_label.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>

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
    case Qt::FontRole:
        if (null) {
            QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            font.setItalic(true);
            return font;
        }
        return {};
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
    if (orientation == Qt::Vertical)
        return role == Qt::DisplayRole ? QVariant(section + 1) : QVariant();
    if (section >= _result.columns.size())
        return {};
    const DatabaseResultColumn &column = _result.columns.at(section);
    switch (role) {
    case Qt::DisplayRole:
        return column.name;
    case Qt::ToolTipRole:
        return column.type.isEmpty() ? QVariant() : QVariant(plainToolTip(column.type));
    case Qt::FontRole: {
        QFont font = QApplication::font();
        font.setWeight(QFont::DemiBold);
        return font;
    }
    default:
        return {};
    }
}

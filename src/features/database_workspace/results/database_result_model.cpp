/*
 * Holds one query result and answers a table view's questions about it. setResult() swaps in a new
 * result, as added rows or as a full reset, and the other methods read from that one stored copy.
 * A swap that changes the counts has to happen between the matching begin and end calls, or the
 * view would work with counts that no longer fit.
 */
#include "features/database_workspace/results/database_result_model.h"

#include "ui/plain_label.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>
#include <algorithm>

namespace {

// Long cells are cut for the grid; the whole value stays in the result.
constexpr int kShownCellLength = 500;

} // namespace

void DatabaseResultModel::setResult(DatabaseQueryResult result)
{
    const int shown = _result.rows.size();
    // The same id and columns with no fewer rows means the same result grown longer, so the view
    // can keep its place and selection. A result with an empty id takes the reset below.
    if (!result.id.isEmpty() && result.id == _result.id && result.columns == _result.columns
        && result.rows.size() >= shown) {
        const bool grew = result.rows.size() > shown;
        // Equal counts announce nothing, as an insert of no rows would end before it starts. Going
        // from 200 to 350 rows inserts 200 to 349, both ends included.
        if (grew)
            beginInsertRows({}, shown, result.rows.size() - 1);
        _result = std::move(result);
        if (grew)
            endInsertRows();
        return;
    }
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
    // A row with fewer cells than there are columns shows blanks for the rest.
    if (!index.isValid() || index.column() >= _result.rows.cellCount(index.row()))
        return {};
    const bool null = _result.rows.isNull(index.row(), index.column());
    switch (role) {
    case Qt::DisplayRole: {
        if (null)
            return QStringLiteral("NULL");
        // No more bytes than the shown characters can take (at most 4 each).
        const QByteArrayView text = _result.rows.utf8(index.row(), index.column());
        // Cutting at 2,000 bytes first avoids decoding a huge cell whole. A character split by
        // that cut lies past the 500th, so left() drops it.
        return QString::fromUtf8(text.first(std::min<qsizetype>(text.size(), 4 * kShownCellLength))).left(kShownCellLength);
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
    case Qt::TextAlignmentRole:
        // Numbers line up by their last digit.
        if (index.column() < _result.columns.size() && _result.columns.at(index.column()).type == QLatin1String("number"))
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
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

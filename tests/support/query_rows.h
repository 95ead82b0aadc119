#pragma once

#include "features/database_services/results/database_query_result.h"

#include <QStringList>

// Cells of a query's rows as texts ("<null>" for NULL), row by row.
inline QList<QStringList> rowsOf(const DatabaseQueryResult &result)
{
    QList<QStringList> rows;
    for (int row = 0; row < result.rows.size(); ++row) {
        QStringList cells;
        for (int column = 0; column < result.columns.size(); ++column)
            cells.append(result.rows.cell(row, column).value_or(QStringLiteral("<null>")));
        rows.append(cells);
    }
    return rows;
}

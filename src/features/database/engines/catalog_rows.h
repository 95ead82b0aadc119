#pragma once

#include "features/database/connection/meta_data_node.h"
#include "features/database/connection/query_result.h"

#include <QList>
#include <QString>
#include <functional>

// Readers of catalogue and version results shared by the engines.
namespace catalog {

// The first row's value of `column` as text, empty for NULL; fails without rows.
QString firstText(const BaseQueryResult &result, const QString &column);
// The row's value as text; a NULL fails (a catalogue column that must hold a name).
QString requiredText(const QueryResultRow &row, const QString &column);
// Each row's `column` (NULL as empty), empty names dropped.
QStringList names(const BaseQueryResult &result, const QString &column);

using TypeMapper = std::function<DataType(const QString &)>;

// Table nodes grouped by schema: for each schema (first appearance) its tables (first
// appearance) with one typed column node per row.
QList<QPair<QString, QList<MetaDataNode>>> tablesBySchema(const QList<QueryResultRow> &rows, const QString &schemaColumn,
    const QString &tableColumn, const QString &columnColumn, const QString &typeColumn, const TypeMapper &mapType);
// The tables of one schema from tablesBySchema's answer (none when absent).
QList<MetaDataNode> tablesOf(const QList<QPair<QString, QList<MetaDataNode>>> &grouped, const QString &schema);

} // namespace catalog

/*
 * Turns catalogue query results into names and schema tree nodes. The readers differ in how they
 * treat NULL: firstText gives an empty text, names drops the row, and requiredText throws.
 * tablesBySchema relies on requiredText, so one NULL name fails the whole grouping; tablesOf then
 * picks one schema out of its answer.
 */
#include "features/database/engines/catalog_rows.h"

#include "core/errors.h"
#include "core/failure_kind.h"

namespace catalog {

QString firstText(const BaseQueryResult &result, const QString &column)
{
    if (result.rows.isEmpty())
        throw StateError(FailureKind::Unexpected, QStringLiteral("No element"));
    return result.rows.first().getString(column).value_or(QString());
}

QString requiredText(const QueryResultRow &row, const QString &column)
{
    // getString also gives nullopt for a column the result does not have, so a misspelt column
    // name fails here like a NULL.
    const std::optional<QString> text = row.getString(column);
    if (!text)
        throw StateError(FailureKind::Unexpected,
                         QStringLiteral("Null check operator used on a null value (") + column + QLatin1Char(')'));
    return *text;
}

QStringList names(const BaseQueryResult &result, const QString &column)
{
    QStringList list;
    for (const QueryResultRow &row : result.rows) {
        const QString name = row.getString(column).value_or(QString());
        if (!name.isEmpty())
            list.append(name);
    }
    return list;
}

QList<QPair<QString, QList<MetaDataNode>>> tablesBySchema(const QList<QueryResultRow> &rows, const QString &schemaColumn,
    const QString &tableColumn, const QString &columnColumn, const QString &typeColumn, const TypeMapper &mapType)
{
    QList<QPair<QString, QList<MetaDataNode>>> grouped;
    for (const QueryResultRow &row : rows) {
        const QString schema = requiredText(row, schemaColumn);
        const QString table = requiredText(row, tableColumn);
        const QString column = requiredText(row, columnColumn);
        // With no type column named, nothing is read and mapType receives an empty text.
        const QString type = typeColumn.isEmpty() ? QString() : requiredText(row, typeColumn);
        // A linear search over a list, not a map, keeps schemas in order of first appearance; rows
        // of one schema need not be adjacent.
        auto schemaIt = std::find_if(grouped.begin(), grouped.end(), [&](const auto &entry) { return entry.first == schema; });
        if (schemaIt == grouped.end()) {
            grouped.append({schema, {}});
            // Appending may move the list's storage, so the iterator is taken again from the new
            // end.
            schemaIt = grouped.end() - 1;
        }
        QList<MetaDataNode> &tables = schemaIt->second;
        auto tableIt = std::find_if(tables.begin(), tables.end(), [&](const MetaDataNode &node) { return node.value == table; });
        if (tableIt == tables.end()) {
            tables.append(MetaDataNode::parent(MetaType::table, table));
            tableIt = tables.end() - 1;
        }
        // children can be dereferenced because MetaDataNode::parent sets it, even to an empty
        // list. Rows (s, t, id) and (s, t, name) give one table t with two columns.
        tableIt->children->append(MetaDataNode::leaf(MetaType::column, column, mapType(type)));
    }
    return grouped;
}

QList<MetaDataNode> tablesOf(const QList<QPair<QString, QList<MetaDataNode>>> &grouped, const QString &schema)
{
    for (const auto &[name, tables] : grouped)
        if (name == schema)
            return tables;
    return {};
}

} // namespace catalog

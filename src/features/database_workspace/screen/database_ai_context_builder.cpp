/*
 * Gathers a workspace tab into text for the assistant. build() has outline() flatten the schema
 * tree into indented lines up to a fixed number, then describes the result and puts both into one
 * context. Column names, types and counts go in whenever there is a result, cell values only with
 * includeSampleRows.
 */
#include "features/database_workspace/screen/database_ai_context_builder.h"

#include "l10n/localization_scope.h"

namespace {

// Depth first, each node before its children; stops once the outline is full.
void outline(const QList<MetaDataNode> &nodes, int depth, QStringList &lines)
{
    for (const MetaDataNode &node : nodes) {
        // Tested before each node, so once 300 lines are in, every level of the recursion returns
        // at its next node.
        if (lines.size() >= database_ai_context::kSchemaLines)
            return;
        QString line = QString(depth * 2, QLatin1Char(' ')) + metaTypeName(node.type) + QStringLiteral(": ") + node.value;
        if (const QString type = database_ai_context::dataTypeText(node); !type.isEmpty())
            line += QStringLiteral(" (") + type + QLatin1Char(')');
        lines.append(line);
        if (node.children)
            outline(*node.children, depth + 1, lines);
    }
}

} // namespace

namespace database_ai_context {

QString dataTypeText(const MetaDataNode &node)
{
    if (!node.dataType)
        return {};
    // The value is either a DataType, turned into its name, or a text used as it stands. A third
    // kind would make std::get throw, so it would need its own branch.
    if (const auto *type = std::get_if<DataType>(&*node.dataType))
        return dataTypeName(*type);
    return std::get<QString>(*node.dataType);
}

DatabaseAiContext build(DatabaseEngine engine, const QList<MetaDataNode> &schema, const QString &editorSql,
                        const DatabaseQueryResult *result, bool includeSampleRows)
{
    QStringList schemaLines;
    outline(schema, 0, schemaLines);
    QStringList resultLines;
    if (result) {
        QStringList columns;
        for (const DatabaseResultColumn &column : result->columns)
            columns.append(column.name + QStringLiteral(" (") + column.type + QLatin1Char(')'));
        resultLines.append(l10n().resultColumnsSummary(columns.join(QStringLiteral(", "))));
        resultLines.append(l10n().returnedRowsAffected(result->rows.size(), QString::number(result->affectedRows)));
        if (includeSampleRows) {
            // A result of two rows gives two lines, one of a thousand gives five.
            for (int row = 0; row < std::min(kSampleRows, int(result->rows.size())); ++row) {
                QStringList cells;
                // A null cell is written as NULL, which keeps it apart from an empty text.
                for (int column = 0; column < result->columns.size(); ++column)
                    cells.append(result->rows.cell(row, column).value_or(QStringLiteral("NULL")));
                resultLines.append(cells.join(QStringLiteral(" | ")));
            }
        }
    }
    DatabaseAiContext context;
    context.engine = engine;
    // An empty schema is replaced by a message, while a missing result leaves resultContext empty.
    context.schema = schemaLines.isEmpty() ? l10n().metadataUnavailable() : schemaLines.join(QLatin1Char('\n'));
    context.editorSql = editorSql;
    context.resultContext = resultLines.join(QLatin1Char('\n'));
    return context;
}

} // namespace database_ai_context

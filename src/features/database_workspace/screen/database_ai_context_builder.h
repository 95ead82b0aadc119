#pragma once

#include "features/database/connection/meta_data_node.h"
#include "features/database_services/results/database_query_result.h"
#include "features/database_tools/assistant/database_ai_service.h"

// What the assistant is told about a workspace tab: an indented outline of the schema tree
// (at most kSchemaLines lines), the editor's text, and the active result's columns and
// counts, with its first rows only when asked for.
namespace database_ai_context {

// A node's data type as text (a column's coarse type, or Redis's own), empty without one.
QString dataTypeText(const MetaDataNode &node);

inline constexpr int kSchemaLines = 300;
inline constexpr int kSampleRows = 5;

DatabaseAiContext build(DatabaseEngine engine, const QList<MetaDataNode> &schema, const QString &editorSql,
                        const DatabaseQueryResult *result, bool includeSampleRows);

} // namespace database_ai_context

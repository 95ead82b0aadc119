#pragma once

#include "features/database/connection/meta_data_node.h"

#include <QStringList>

// The words the query editor offers from the schema tree, depth first, each once in the
// order first met: every node's name and, below the top level, its dotted path of names
// (database.schema.table.column). The server instance takes no part in a path.
QStringList sqlEditorSuggestions(const QList<MetaDataNode> &tree);

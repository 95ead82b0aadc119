/*
 * Formats a chunk as one line: cursors, then line and column pairs, then the text.
 */
#include "features/database/sql/sql_chunk.h"

namespace sql {

QString SQLChunk::toString() const
{
    // The content is filled in last, because a "%1" inside the SQL would be taken for a
    // placeholder by any arg call after it.
    return QStringLiteral("cursor:[%1 - %2]; pos:[%3:%4 - %5:%6]; content: %7")
        .arg(start.cursor)
        .arg(end.cursor)
        .arg(start.line)
        .arg(start.column)
        .arg(end.line)
        .arg(end.column)
        .arg(content);
}

} // namespace sql

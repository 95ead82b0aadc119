/*
 * Steps through a table's pages. For Redis the stack holds the cursors of the pages before the
 * current one, so its depth gives the page number; elsewhere the offset does.
 */
#include "features/database_workspace/browse/database_browse_state.h"

#include <algorithm>

int DatabaseBrowseState::pageNumber(bool redis) const
{
    // Offset 200 at 100 a page is page 3; max() prevents division by zero.
    return redis ? int(cursorStack.size()) + 1 : offset / std::max(1, options.pageSize) + 1;
}

bool DatabaseBrowseState::hasPrevious(bool redis) const
{
    return redis ? !cursorStack.isEmpty() : offset > 0;
}

bool DatabaseBrowseState::hasNext(bool redis, int rowsShown) const
{
    // SCAN returns cursor 0 when the iteration is complete.
    return redis ? nextCursor && *nextCursor != QLatin1String("0") : rowsShown >= options.pageSize;
}

bool DatabaseBrowseState::toNext(bool redis, int rowsShown)
{
    if (!hasNext(redis, rowsShown))
        return false;
    if (redis) {
        // Pushed before being overwritten, so toPrevious() can restore it.
        cursorStack.append(cursor);
        cursor = *nextCursor;
    } else {
        offset += options.pageSize;
    }
    return true;
}

bool DatabaseBrowseState::toPrevious(bool redis)
{
    if (!hasPrevious(redis))
        return false;
    if (redis)
        cursor = cursorStack.takeLast();
    else
        offset = offset < options.pageSize ? 0 : offset - options.pageSize;
    return true;
}

void DatabaseBrowseState::toFirst()
{
    offset = 0;
    cursor = QStringLiteral("0");
    cursorStack.clear();
}

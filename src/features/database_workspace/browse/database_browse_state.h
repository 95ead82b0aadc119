#pragma once

#include "features/database_services/dialect/dialect_records.h"
#include "features/database_workspace/browse/database_browse_options.h"

#include <QStringList>

// Where a query tab that browses a table stands: its options and page. Other engines page
// by row offset; Redis by SCAN cursor, with the cursors of earlier pages kept for going back.
struct DatabaseBrowseState {
    DatabaseTableRef table;
    DatabaseBrowseOptions options = {};
    int offset = 0;
    QString cursor = QStringLiteral("0");
    std::optional<QString> nextCursor = {};
    QStringList cursorStack = {};

    int pageNumber(bool redis) const;
    bool hasPrevious(bool redis) const;
    // rowsShown: the rows of the page on screen (0 without one).
    bool hasNext(bool redis, int rowsShown) const;
    // Each moves to the neighbouring page and says whether it moved.
    bool toNext(bool redis, int rowsShown);
    bool toPrevious(bool redis);
    void toFirst();
};

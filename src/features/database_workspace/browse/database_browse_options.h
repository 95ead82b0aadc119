#pragma once

#include "features/database_services/dialect/dialect_records.h"

#include <optional>

// How a browsed table is read: page size, an optional filter on one column, the order.
struct DatabaseBrowseOptions {
    int pageSize = 100;
    std::optional<DatabaseBrowseFilter> filter;
    std::optional<QString> sortColumn;
    bool descending = false;
};

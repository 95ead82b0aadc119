#pragma once

#include "features/database_services/dialect/dialect_records.h"
#include "features/database_services/results/database_query_result.h"

#include <exception>
#include <optional>

struct DatabaseBrowsePage {
    QString sql;
    DatabaseQueryResult result;
    // The next SCAN cursor of a Redis key page; absent elsewhere.
    std::optional<QString> cursor;
};

// One tab of the inspector: a result, or the failure of its query.
struct DatabaseInspectionSection {
    DatabaseCatalogSection section;
    std::optional<DatabaseQueryResult> result;
    std::exception_ptr error;
};

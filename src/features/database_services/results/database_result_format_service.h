#pragma once

#include "features/database_services/results/database_query_result.h"

enum class DatabaseResultFormat { tsv, json, markdown };

// A query result as clipboard text: TSV for spreadsheets, JSON, or a Markdown table.
class DatabaseResultFormatService {
public:
    QString encode(const DatabaseQueryResult &result, DatabaseResultFormat format) const;
};

#pragma once

#include "features/database_workspace/query/database_query_execution.h"
#include "features/database_services/profiles/database_profile_lists.h"

// The workspace's history rows, within the sizes the account stores.
namespace database_query_history {

inline constexpr int kMaxTitle = 100;
inline constexpr int kMaxSql = 50000;
inline constexpr int kMaxError = 4000;

// The row of one finished execution of the tab titled tabTitle.
DatabaseQueryHistoryRecord recordOf(const QString &tabTitle, const DatabaseQueryExecution &execution);

} // namespace database_query_history

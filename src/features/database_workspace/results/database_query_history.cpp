/*
 * Turns one finished execution into a history row, cutting its texts to fixed lengths and using
 * zeros where there is no result.
 */
#include "features/database_workspace/results/database_query_history.h"

namespace database_query_history {

DatabaseQueryHistoryRecord recordOf(const QString &tabTitle, const DatabaseQueryExecution &execution)
{
    DatabaseQueryHistoryRecord record;
    const DatabaseQueryResult *result = execution.result ? &*execution.result : nullptr;
    // Without a result id the row's id comes from the execution time, so the same execution gives
    // the same id again.
    if (result && !result->id.isEmpty())
        record.id = result->id;
    else
        record.id = QStringLiteral("history-") + QString::number(execution.executedAt.toMSecsSinceEpoch() * 1000);
    record.tabTitle = tabTitle.left(kMaxTitle);
    record.sql = execution.sql.left(kMaxSql);
    record.succeeded = result != nullptr && !result->cancelled;
    // A cancelled statement can have a result, yet it counts as not succeeded.
    if (!record.succeeded)
        record.error = execution.error.left(kMaxError);
    record.rowCount = result ? result->rows.size() : 0;
    record.affectedRows = result ? QString::number(result->affectedRows) : QStringLiteral("0");
    record.elapsedMs = result ? int(result->elapsed.count() / 1000) : 0;
    record.executedAt = execution.executedAt;
    return record;
}

} // namespace database_query_history

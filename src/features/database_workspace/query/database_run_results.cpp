/*
 * Adds up the rows and times of folded statements until takeSummary() turns them into one
 * execution and resets the totals, so a statement is counted once.
 */
#include "features/database_workspace/query/database_run_results.h"

#include "l10n/localization_scope.h"

void DatabaseRunResults::fold(int index, const DatabaseQueryResult &result)
{
    if (_first < 0)
        _first = index;
    _last = index;
    _affected += result.affectedRows;
    _elapsed += result.elapsed;
}

std::optional<DatabaseQueryExecution> DatabaseRunResults::takeSummary()
{
    if (_first < 0)
        return std::nullopt;
    DatabaseQueryResult summed;
    summed.affectedRows = _affected;
    summed.elapsed = _elapsed;
    DatabaseQueryExecution summary{QString(), std::move(summed), QString(), QDateTime::currentDateTime()};
    // Indexes from 0 become numbers from 1: folding 49 to 119 reads as 50 to 120.
    summary.summary = l10n().statementsSummary(_first + 1, _last + 1, QString::number(_affected), _elapsed.count() / 1000);
    _first = _last = -1;
    _affected = 0;
    _elapsed = std::chrono::microseconds(0);
    return summary;
}

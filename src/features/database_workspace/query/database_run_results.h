#pragma once

#include "features/database_workspace/query/database_query_execution.h"

#include <optional>

// Which statements of a run keep a result tab of their own: every one of a short run; of a
// longer one the first kTabs - 1, then one summary tab for all the rest (their count, the
// rows they changed, their time), so a long script costs a bounded tab bar and memory.
class DatabaseRunResults {
public:
    static constexpr int kTabs = 50;

    explicit DatabaseRunResults(int total) : _total(total) {}

    // The statement at `index` (from 0) keeps its own tab.
    bool keepsTab(int index) const { return _total <= kTabs || index < kTabs - 1; }
    // A finished statement that keeps none goes into the summary.
    void fold(int index, const DatabaseQueryResult &result);
    // The summary of what was folded since the last call, if anything was.
    std::optional<DatabaseQueryExecution> takeSummary();

private:
    int _total;
    int _first = -1;
    int _last = -1;
    quint64 _affected = 0;
    std::chrono::microseconds _elapsed{0};
};

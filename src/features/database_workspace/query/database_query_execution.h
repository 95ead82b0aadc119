#pragma once

#include "features/database_services/results/database_query_result.h"

#include <QDateTime>
#include <optional>

// One statement run in a query tab (or one table page, or one plan): what ran and its
// result or its error text, as shown.
struct DatabaseQueryExecution {
    QString sql;
    std::optional<DatabaseQueryResult> result;
    QString error;
    QDateTime executedAt;
    // Set for the one tab that stands for many statements of a long run: what they did.
    QString summary = {};

    bool failed() const { return !result; }
    // Cancelled while it ran: the result holds the rows that came, the error says so.
    bool cancelled() const { return result && result->cancelled; }
};

// The position that stays selected after the one at `removed` went and `remaining` are
// left: none when none is left, the last when the selected one is now past the end, one
// less when the removed one stood before it.
int activeAfterRemoval(int active, int removed, int remaining);

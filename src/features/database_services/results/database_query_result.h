#pragma once

#include "features/database_services/results/database_rows.h"

#include <QList>
#include <QString>
#include <chrono>

struct DatabaseResultColumn {
    QString name;
    QString type;
    bool operator==(const DatabaseResultColumn &) const = default;
};

// One statement's result, shared by the grid, history, inspector and exports.
struct DatabaseQueryResult {
    QString id;
    QList<DatabaseResultColumn> columns;
    DatabaseRows rows;
    quint64 affectedRows = 0;
    std::chrono::microseconds elapsed{0};
    // A cancel ended the statement: the rows are only those that came before it.
    bool cancelled = false;
};

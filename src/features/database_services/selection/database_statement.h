#pragma once

#include <QString>

// One statement of an editor text; start and end are UTF-16 offsets of its span.
struct DatabaseStatement {
    QString sql;
    int start = 0;
    int end = 0;
    bool operator==(const DatabaseStatement &) const = default;
};

#pragma once

#include "features/database/sql/pos.h"

#include <QString>

namespace sql {

// One statement of a script: from its first token through its ";", or for a last statement
// without one through the script's last character. Both places are included.
struct SQLChunk {
    QString content;
    Pos start;
    Pos end;

    // A debug form: places and content.
    QString toString() const;
};

} // namespace sql

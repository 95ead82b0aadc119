#pragma once

#include "features/database/sql/dialect_type.h"

#include <QSet>
#include <QString>

namespace sql {

// The upper-case words the dialect's lexer labels as keywords: for the SQL dialects its
// reserved and unreserved words together. Made at first use and never changed.
const QSet<QString> &dialectKeywords(DialectType dialect);

} // namespace sql

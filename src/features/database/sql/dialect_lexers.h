#pragma once

#include "features/database/sql/dialect_type.h"
#include "features/database/sql/lexer.h"

namespace sql {

// The rules of a dialect, in the order they are tried; made at first use and shared by every
// lexer of the dialect.
const TokenRooter &dialectRooter(DialectType dialect);

// A lexer over the text with the dialect's rules.
Lexer dialectLexer(DialectType dialect, QString text);

// The Redis lexer, which cuts a command line into its arguments.
Lexer createLexer(QString text);

} // namespace sql

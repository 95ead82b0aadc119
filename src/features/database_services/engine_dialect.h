#pragma once

#include "features/database/sql/dialect_type.h"
#include "features/database_services/profiles/database_profile.h"

// The SQL analysis dialect of a profile engine.
sql::DialectType dialectOf(DatabaseEngine engine);

// The number of non-empty statements the dialect splitter finds in a text.
int statementCountOf(DatabaseEngine engine, const QString &text);

#pragma once

#include "features/database/sql/dialect_type.h"
#include "inventory/database_profile.h"

// The SQL analysis dialect of a profile engine.
sql::DialectType dialectOf(DatabaseEngine engine);

#pragma once

#include "features/database_services/dialect/dialect_records.h"

#include <QString>

// The tab title of a catalogue section in the user's language.
QString catalogSectionTitle(DatabaseCatalogSection section);

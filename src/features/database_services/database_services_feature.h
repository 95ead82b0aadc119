#pragma once

#include "extension/feature.h"
#include "features/database_services/profiles/database_lists.h"

// Builds and keeps the database lists (`DatabaseLists`) and the workspace processes
// (`DatabaseWindowService`), which the database panel and grants read. The database
// workspace ends with the session: quit, sign-out and device revocation await it through
// the session hooks, and a revoked or changed database share ends it at once. The feature
// reloads the database groups and profiles on a "databases" change.
Feature databaseServicesFeature(DatabaseLists::Dependencies lists);

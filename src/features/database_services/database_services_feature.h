#pragma once

#include "extension/feature.h"

class DatabaseWindowService;
class DatabaseLists;

// The database workspace ends with the session: quit, sign-out and device revocation await
// it through the session hooks, and a revoked or changed database share ends it at once. The
// feature reloads the database groups and profiles on a "databases" change.
Feature databaseServicesFeature(DatabaseWindowService &windows, DatabaseLists &lists);

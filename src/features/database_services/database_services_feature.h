#pragma once

#include "extension/feature.h"

class DatabaseWindowService;
class ServerEventRouter;

// The database workspace ends with the session: quit, sign-out and device revocation await
// it through the session hooks, and a revoked or changed database share ends it at once.
Feature databaseServicesFeature(DatabaseWindowService &windows, ServerEventRouter &events);

#pragma once

#include "features/database_services/workspace/database_window_service.h"

class ApiService;
class DatabaseProfilesNotifier;

// What the main process does with a profile's workspace events: each list replaces the
// profile's own through the profile store's queue; audit records of a profile shared
// through a project go to its access's runtime audit, passwords masked.
DatabaseWorkspaceCallbacks databaseWorkspaceCallbacks(DatabaseProfilesNotifier &profiles, ApiService &api,
                                                      const DatabaseProfile &profile);

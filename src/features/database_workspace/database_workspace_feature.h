#pragma once

#include "extension/feature.h"
#include "features/database_workspace/database_workspace_dependencies.h"

// The "database" view: the saved profiles, opened in the database workspace window.
Feature databaseWorkspaceFeature(DatabaseWorkspaceDependencies dependencies);

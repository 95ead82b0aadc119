#pragma once

#include "extension/feature.h"
#include "features/projects/projects_dependencies.h"

// The "projects" view with its "project" add action; the panel reloads when the cloud
// says the projects changed.
Feature projectsFeature(ProjectsDependencies dependencies);

#pragma once

#include "extension/feature.h"
#include "features/host_access/host_grant_actions.h"

// The host grants of a project member's access page: the "hosts" list, its card and
// actions, and the "ssh" entry of "Add Access".
Feature hostAccessFeature(HostAccessDependencies dependencies);

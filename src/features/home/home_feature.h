#pragma once

#include "extension/feature.h"
#include "settings/navigation.h"

class AccountLists;
class AuthNotifier;
class WorkspacesNotifier;

// The home frame's own views: the dashboard, and the views whose features are not built
// yet, which list their records as plain cards or rows (or their empty state).
Feature homeFeature(AuthNotifier &auth, WorkspacesNotifier &workspaces, AccountLists &lists, ViewLayoutNotifier &layout);

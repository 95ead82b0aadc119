#pragma once

#include "extension/feature.h"
#include "settings/navigation.h"

class AccountLists;
class AuthNotifier;
class FeatureRegistry;
class WorkspacesNotifier;

// The home frame's own views: the dashboard (with the summary cards the features register),
// and the views whose features are not built yet, which list their records as plain cards
// or rows (or their empty state).
Feature homeFeature(AuthNotifier &auth, WorkspacesNotifier &workspaces, AccountLists &lists, ViewLayoutNotifier &layout,
                    const FeatureRegistry &features);

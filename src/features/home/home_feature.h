#pragma once

#include "extension/feature.h"
#include "settings/navigation.h"

class AccountLists;
class AuthNotifier;
class FeatureRegistry;
class WorkspacesNotifier;

// The home frame's own view: the dashboard, with the summary cards the features register.
Feature homeFeature(AuthNotifier &auth, WorkspacesNotifier &workspaces, AccountLists &lists,
                    const FeatureRegistry &features);

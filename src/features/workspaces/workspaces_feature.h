#pragma once

#include "extension/feature.h"

class AccountLists;
class ServerEventRouter;
class TabsNotifier;
class WorkspacesNotifier;

// The workspaces view (its panel is the home frame's own: it stays alive behind every
// other view). The tabs follow what the cloud announces and what the account's lists do;
// sign-out closes every tab and forgets the workspaces.
Feature workspacesFeature(TabsNotifier &tabs, WorkspacesNotifier &workspaces, AccountLists &lists,
                          ServerEventRouter &events);

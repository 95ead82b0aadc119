#pragma once

#include "extension/feature.h"
#include "features/hosts/hosts_dependencies.h"

class TabsNotifier;

// The hosts, snippets, keys and known hosts views and their add actions. A host opened
// from the hosts panel becomes a tab of the workspace it was opened in.
Feature hostsFeature(HostsDependencies dependencies, TabsNotifier &tabs);

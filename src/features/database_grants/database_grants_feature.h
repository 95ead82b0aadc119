#pragma once

#include "extension/feature.h"
#include "vault/vault_access.h"

class ApiService;
class DatabaseProfilesNotifier;
class KnownHostsService;

struct DatabaseGrantsDependencies {
    ApiService &api;
    VaultAccess vault;
    DatabaseProfilesNotifier &profiles;
    KnownHostsService *knownHosts;
};

// The database grants of the member access page: their list, card, actions and the
// "database" add entry. The managed account service is the feature's own.
Feature databaseGrantsFeature(DatabaseGrantsDependencies dependencies);

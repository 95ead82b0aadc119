#pragma once

#include "extension/feature.h"
#include "features/host_access/host_grant_actions.h"
#include "features/host_accounts/remote_host_user_service.h"

// What the host grants are built from; the feature builds and keeps the managed member
// accounts' service (`RemoteHostUserService`) its actions run.
struct HostAccessFoundations {
    ApiService &api;
    HostsNotifier &hosts;
    SettingsNotifier &settings;
    ErrorSink &errors;
    RemoteHostUserDependencies accounts;
};

// The host grants of a project member's access page: the "hosts" list, its card and
// actions, and the "ssh" entry of "Add Access".
Feature hostAccessFeature(HostAccessFoundations foundations);

#pragma once

#include "settings/navigation.h"

class AccountLists;
class DatabaseLists;
class AiAgentNotifier;
class ApiService;
class AppLocaleNotifier;
class AuthNotifier;
class DatabaseWindowService;
class KnownHostsService;
class NetworkDeviceIdService;
class SettingsNotifier;

// What the database panel and its dialogs use of the app.
struct DatabaseWorkspaceDependencies {
    AccountLists &lists;
    // The database groups and profiles.
    DatabaseLists &databases;
    ApiService &api;
    DatabaseWindowService &windows;
    NetworkDeviceIdService &deviceId;
    AppLocaleNotifier &locale;
    SettingsNotifier &settings;
    AuthNotifier &auth;
    // Which bastion keys a tested tunnel trusts.
    KnownHostsService &knownHosts;
    // "grid" shows cards, anything else rows.
    ViewLayoutNotifier &viewLayout;
    // The assistant's provider settings, handed to the workspace with each open.
    AiAgentNotifier &ai;
};

#pragma once

class AccountLists;
class ApiService;
class AppLocaleNotifier;
class DatabaseWindowService;
class NetworkDeviceIdService;
class SettingsNotifier;

// What the database panel uses of the app.
struct DatabaseWorkspaceDependencies {
    AccountLists &lists;
    ApiService &api;
    DatabaseWindowService &windows;
    NetworkDeviceIdService &deviceId;
    AppLocaleNotifier &locale;
    SettingsNotifier &settings;
};

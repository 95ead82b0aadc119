#pragma once

class AuthNotifier;
class MonitoringNotifier;
class SettingsNotifier;

// What the monitoring panel and its dialogs use.
struct MonitoringDependencies {
    MonitoringNotifier &monitoring;
    // Only the user who started a monitor may stop it.
    AuthNotifier &auth;
    // Toast position and sound.
    SettingsNotifier &settings;
};

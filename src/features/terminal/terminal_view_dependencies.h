#pragma once

#include "settings/navigation.h"

class KnownHostsService;
class LocalPtyService;
class LogService;
class SettingsNotifier;
class SftpPreferences;
class SnippetsNotifier;
class TabsNotifier;
struct TerminalServices;
class UrlLauncher;

// What the views of open tabs (SSH terminal, local shell, SFTP browser, browser page) use.
struct TerminalViewDependencies {
    TabsNotifier &tabs;
    SettingsNotifier &settings;
    LocalPtyService &localPty;
    KnownHostsService &knownHosts;
    LogService &log;
    UrlLauncher &urlLauncher;
    HostTerminalLayoutNotifier &hostTerminalLayout;
    SftpPreferences &sftpPreferences;
    TerminalServices &terminal;
    SnippetsNotifier &snippets;
    // SSH tabs keep their session in the host's multiplexer (AppConfig::useTmuxConnection).
    bool useMultiplexer = false;
};

#pragma once

#include "core/notifier.h"
#include "settings/navigation.h"

#include <QString>
#include <optional>

class AccountLists;
class AuthNotifier;
class FeatureRegistry;
class KnownHostsService;
class LogService;
class LocalPtyService;
class RuntimeConfigNotifier;
class SentryReporter;
class SftpPreferences;
class ServerEventRouter;
class SettingsNotifier;
class TabsNotifier;
struct TerminalServices;
class ThemeNotifier;
class UpdateNotifier;
class UrlLauncher;
class WebPortalService;
class WebSocketService;
class WorkspacesNotifier;
class WorkspaceGridSettingsNotifier;

// What the home screen and its parts (header, sidebar, content panel, footer) use.
struct HomeScreenDependencies {
    AuthNotifier &auth;
    WebSocketService &socket;
    SettingsNotifier &settings;
    ThemeNotifier &theme;
    RuntimeConfigNotifier &runtimeConfig;
    WebPortalService &webPortal;
    UrlLauncher &urlLauncher;
    SidebarViewNotifier &sidebarView;
    ViewLayoutNotifier &viewLayout;
    HostTerminalLayoutNotifier &hostTerminalLayout;
    SettingsSectionNotifier &settingsSection;
    SidebarPinnedNotifier &sidebarPinned;
    TabsNotifier &tabs;
    WorkspacesNotifier &workspaces;
    UpdateNotifier &update;
    LocalPtyService &localPty;
    SentryReporter &reporter;
    // The address the sign-in screen offers company sign-on for after a move to SSO.
    ValueNotifier<std::optional<QString>> &pendingSsoEmail;
    // The account's lists, and the routing of the event socket to them (attach when
    // shown, detach when gone).
    AccountLists &lists;
    ServerEventRouter &events;
    // The views and add actions of the features.
    const FeatureRegistry &features;
    // What the tabs' views use (with the terminal services and the local shells).
    KnownHostsService &knownHosts;
    // The terminal tabs' event log.
    LogService &log;
    SftpPreferences &sftpPreferences;
    WorkspaceGridSettingsNotifier &workspaceGridSettings;
    WorkspaceExpandedNotifier &workspaceExpanded;
    // What the SSH terminal views share: registries, audit, session driver, menus.
    TerminalServices &terminalServices;
};

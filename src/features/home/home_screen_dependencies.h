#pragma once

#include "core/notifier.h"
#include "settings/navigation.h"

#include <QString>
#include <optional>

class AccountLists;
class AuthNotifier;
class HostCredentialsProvider;
class HostTestService;
class KnownHostsService;
class LogService;
class LocalPtyService;
class LocalPortForwardingService;
class RuntimeConfigNotifier;
class SentryReporter;
class SftpPreferences;
class ServerEventRouter;
class SettingsNotifier;
class SodiumCryptoProvider;
class TabsNotifier;
struct TerminalServices;
class ThemeNotifier;
class UpdateNotifier;
class UrlLauncher;
class VaultNotifier;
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
    // What the hosts, keys, snippets and known-hosts panels and their dialogs use.
    VaultNotifier &vault;
    SodiumCryptoProvider &crypto;
    KnownHostsService &knownHosts;
    HostTestService &hostTest;
    HostCredentialsProvider &hostCredentials;
    // The terminal tabs' event log.
    LogService &log;
    SftpPreferences &sftpPreferences;
    WorkspaceGridSettingsNotifier &workspaceGridSettings;
    WorkspaceExpandedNotifier &workspaceExpanded;
    // The port forwarding rules that run on this machine.
    LocalPortForwardingService &forwarding;
    // What the SSH terminal views share: registries, audit, session driver, menus.
    TerminalServices &terminalServices;
};

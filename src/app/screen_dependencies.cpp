/*
 * Gathers from the app container the pieces that the sign-in, vault gate and home screens work
 * with. Each function asks the container for its pieces in turn and returns them as one bundle, so
 * the container itself is not part of what a screen is handed. Nothing is kept here between calls.
 */
#include "app/screen_dependencies.h"

#include "app/app_container.h"

LoginScreenDependencies loginScreenDependencies(AppContainer &container)
{
    return {container.authProvider(), container.runtimeConfigProvider(), container.urlLauncher(),
            container.pendingSsoLoginEmailProvider(), container.lastEmailProvider()};
}

VaultGateDependencies vaultGateDependencies(AppContainer &container)
{
    return {container.vaultProvider(), container.storageServiceProvider(), container.apiServiceProvider(),
            container.sodiumCryptoProvider(), container.localAuthentication()};
}

HomeScreenDependencies homeScreenDependencies(AppContainer &container)
{
    // The list is matched by position, not by name: a piece added to the home bundle must be
    // inserted here at the same place. A braced list is evaluated from left to right, so the
    // container is asked in the order written.
    return {container.authProvider(),
            container.wsServiceProvider(),
            container.settingsProvider(),
            container.themeProvider(),
            container.runtimeConfigProvider(),
            container.webPortalServiceProvider(),
            container.urlLauncher(),
            container.sidebarViewProvider(),
            container.viewLayoutProvider(),
            container.hostTerminalLayoutProvider(),
            container.settingsSectionProvider(),
            container.sidebarPinnedProvider(),
            container.tabsProvider(),
            container.workspacesProvider(),
            container.updateProvider(),
            container.localPtyServiceProvider(),
            container.reporter(),
            container.pendingSsoLoginEmailProvider(),
            container.accountListsProvider(),
            container.serverEventRouterProvider(),
            container.features(),
            container.knownHostsServiceProvider(),
            container.logServiceProvider(),
            container.sftpPreferencesProvider(),
            container.workspaceGridSettingsProvider(),
            container.workspaceExpandedTerminalProvider(),
            container.terminalServicesProvider()};
}

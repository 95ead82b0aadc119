#include "app/screen_dependencies.h"

#include "app/app_container.h"

LoginScreenDependencies loginScreenDependencies(AppContainer &container)
{
    return {container.authProvider(), container.runtimeConfigProvider(), container.urlLauncher(),
            container.pendingSsoLoginEmailProvider()};
}

VaultGateDependencies vaultGateDependencies(AppContainer &container)
{
    return {container.vaultProvider(), container.storageServiceProvider(), container.apiServiceProvider(),
            container.sodiumCryptoProvider()};
}

HomeScreenDependencies homeScreenDependencies(AppContainer &container)
{
    return {container.authProvider(), container.wsServiceProvider(), container.accountListsProvider(),
            container.serverEventRouterProvider()};
}

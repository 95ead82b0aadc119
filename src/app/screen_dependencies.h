#pragma once

#include "features/home/home_screen.h"
#include "features/account/login_screen.h"
#include "features/account/vault_gate_screen.h"

class AppContainer;

// What each screen receives from the container: only the pieces it uses.
LoginScreenDependencies loginScreenDependencies(AppContainer &container);
VaultGateDependencies vaultGateDependencies(AppContainer &container);
HomeScreenDependencies homeScreenDependencies(AppContainer &container);

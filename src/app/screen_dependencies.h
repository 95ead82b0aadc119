#pragma once

#include "screens/home_screen.h"
#include "screens/login_screen.h"
#include "screens/vault_gate_screen.h"

class AppContainer;

// What each screen receives from the container: only the pieces it uses.
LoginScreenDependencies loginScreenDependencies(AppContainer &container);
VaultGateDependencies vaultGateDependencies(AppContainer &container);
HomeScreenDependencies homeScreenDependencies(AppContainer &container);

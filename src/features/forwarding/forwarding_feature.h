#pragma once

#include "extension/feature.h"
#include "features/forwarding/forwarding_dependencies.h"
#include "features/forwarding/port_forwarding_service.h"

class AuthNotifier;
class ServerEventRouter;
class WebSocketService;

// What the forwarding feature is built from. It builds and keeps its lists
// (`ForwardingLists`, which the hosts and remote desktop views read for the devices) and
// the rules' runner (`LocalPortForwardingService`).
struct ForwardingFoundations {
    AccountLists &lists;
    PortForwardingDependencies runner;
    VaultAccess vault;
    SettingsNotifier &settings;
    ViewLayoutNotifier &viewLayout;
    RuntimeConfigNotifier &runtimeConfig;
    UrlLauncher &urlLauncher;
    SentryReporter &reporter;
    AuthNotifier &auth;
    WebSocketService &socket;
    ServerEventRouter &events;
};

// The port forwarding and devices views with their add actions. The rules run on this
// machine: they end with the session (sign-out, revocation, and so an account switch),
// when their rule leaves the store or the cloud removes the host's rules, and when their
// host leaves the list or loses the right for their kind.
Feature forwardingFeature(ForwardingFoundations foundations);

#pragma once

#include "extension/feature.h"
#include "features/forwarding/forwarding_dependencies.h"

class AuthNotifier;
class ServerEventRouter;
class WebSocketService;

// The port forwarding and devices views with their add actions. The rules run on this
// machine: they end with the session (sign-out, revocation, and so an account switch),
// when their rule leaves the store or the cloud removes the host's rules, and when their
// host leaves the list or loses the right for their kind.
Feature forwardingFeature(ForwardingDependencies dependencies, AuthNotifier &auth, WebSocketService &socket,
                          ServerEventRouter &events);

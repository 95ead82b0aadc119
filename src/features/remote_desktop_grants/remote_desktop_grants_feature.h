#pragma once

#include "extension/feature.h"
#include "vault/vault_access.h"

class ApiService;
class KnownHostsService;
class RdpCertificatePins;
template <typename T>
class RecordListNotifier;
struct RemoteDesktopHost;

struct RemoteDesktopGrantsDependencies {
    ApiService &api;
    VaultAccess vault;
    RecordListNotifier<RemoteDesktopHost> &hosts;
    KnownHostsService &knownHosts;
    RdpCertificatePins &pins;
};

// The remote desktop grants of the member access page: their list, card, actions and the
// "rdp" and "vnc" add entries. The managed account service is the feature's own.
Feature remoteDesktopGrantsFeature(RemoteDesktopGrantsDependencies dependencies);

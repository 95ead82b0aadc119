#pragma once

#include "inventory/host_credentials.h"

#include <qcoro/qcorotask.h>

class KeysNotifier;
class SodiumCryptoProvider;
class VaultNotifier;

// Resolves a saved host's login with the app's vault, crypto service and key list
// (a host without its own sealed credentials falls back to its key, read fresh).
class HostCredentialsProvider {
public:
    HostCredentialsProvider(VaultNotifier &vault, SodiumCryptoProvider &crypto, KeysNotifier &keys);

    QCoro::Task<SshCredentials> resolve(HostCredentialsRequest request);

private:
    VaultNotifier &_vault;
    SodiumCryptoProvider &_crypto;
    KeysNotifier &_keys;
};

#pragma once

#include "vault/password_hash_limits.h"

#include <memory>
#include <qcoro/qcorotask.h>

class SodiumCryptoService;

// Hands out the one crypto service, initialising libsodium on first use; a failed
// initialisation fails every caller.
class SodiumCryptoProvider {
public:
    explicit SodiumCryptoProvider(PasswordHashLimits limits);
    ~SodiumCryptoProvider();

    QCoro::Task<SodiumCryptoService *> get();

private:
    PasswordHashLimits _limits;
    std::unique_ptr<SodiumCryptoService> _crypto;
};

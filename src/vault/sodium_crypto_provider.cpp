/*
 * Creates the crypto service on the first get() and gives out the same pointer afterwards. The
 * provider keeps ownership, so it must outlive the pointer's users.
 */
#include "vault/sodium_crypto_provider.h"

#include "vault/sodium_crypto_service.h"

SodiumCryptoProvider::SodiumCryptoProvider(PasswordHashLimits limits) : _limits(limits) {}

SodiumCryptoProvider::~SodiumCryptoProvider() = default;

QCoro::Task<SodiumCryptoService *> SodiumCryptoProvider::get()
{
    if (!_crypto) {
        SodiumCryptoService::initialiseLibrary();
        _crypto = std::make_unique<SodiumCryptoService>(_limits);
    }
    co_return _crypto.get();
}

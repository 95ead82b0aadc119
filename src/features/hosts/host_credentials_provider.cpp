/*
 * Resolves the SSH login for a request by handing the shared resolver the vault, the crypto
 * service and a key lookup.
 */
#include "features/hosts/host_credentials_provider.h"

#include "inventory/keys_notifier.h"
#include "vault/sodium_crypto_provider.h"
#include "vault/sodium_crypto_service.h"

HostCredentialsProvider::HostCredentialsProvider(VaultNotifier &vault, SodiumCryptoProvider &crypto,
                                                 KeysNotifier &keys)
    : _vault(vault), _crypto(crypto), _keys(keys)
{
}

QCoro::Task<SshCredentials> HostCredentialsProvider::resolve(HostCredentialsRequest request)
{
    SodiumCryptoService *crypto = co_await _crypto.get();
    KeysNotifier *keys = &_keys;
    // A coroutine lambda reads its captures from the lambda object, so that object is held in this
    // frame until the resolver is done. As a callback, it loads a key only when asked.
    const std::function<QCoro::Task<SshKeySecret>(qint64)> keyById = [keys](qint64 id) -> QCoro::Task<SshKeySecret> {
        const SshKey key = co_await keys->getById(id);
        co_return SshKeySecret{key.privateKey, key.passphrase};
    };
    const HostCredentialsSources sources{_vault, *crypto, keyById};
    SshCredentials credentials = co_await resolveHostCredentials(sources, std::move(request));
    co_return credentials;
}

#include "services/vault_key_pair.h"

#include "services/sodium_base64.h"

QString VaultKeyPair::publicKeyBase64() const
{
    return SodiumBase64::encode(_publicKey);
}

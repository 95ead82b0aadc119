/*
 * Encodes the public half of the pair as Base64 text.
 */
#include "vault/vault_key_pair.h"

#include "vault/sodium_base64.h"

QString VaultKeyPair::publicKeyBase64() const
{
    return SodiumBase64::encode(_publicKey);
}

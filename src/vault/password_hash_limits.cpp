/*
 * Wraps three libsodium cost presets for password hashing. Each returns operations first, then
 * memory in bytes, the field order that the brace initialiser relies on.
 */
#include "vault/password_hash_limits.h"

#include <sodium.h>

PasswordHashLimits PasswordHashLimits::moderate()
{
    return {crypto_pwhash_opslimit_moderate(), crypto_pwhash_memlimit_moderate()};
}

PasswordHashLimits PasswordHashLimits::interactive()
{
    return {crypto_pwhash_opslimit_interactive(), crypto_pwhash_memlimit_interactive()};
}

PasswordHashLimits PasswordHashLimits::minimum()
{
    return {crypto_pwhash_opslimit_min(), crypto_pwhash_memlimit_min()};
}

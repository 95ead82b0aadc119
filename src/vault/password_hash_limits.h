#pragma once

#include <cstddef>

// Argon2id cost of the master-key derivation. The app uses libsodium's moderate
// limits; tests pass cheaper ones so that a derivation does not take a second and
// 256 MiB.
struct PasswordHashLimits {
    unsigned long long opsLimit;
    std::size_t memLimit;

    static PasswordHashLimits moderate();
    static PasswordHashLimits interactive();
    static PasswordHashLimits minimum();
};

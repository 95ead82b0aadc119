/*
 * Keeps the vault state as one shared pointer to an immutable key pair: unlocking replaces it and
 * locking swaps in an empty state, while copies taken earlier keep their pair alive.
 */
#include "vault/vault_notifier.h"

std::optional<QString> VaultState::publicKey() const
{
    if (!keyPair)
        return std::nullopt;
    return keyPair->publicKeyBase64();
}

VaultNotifier::VaultNotifier(QObject *parent) : StateNotifier<VaultState>(VaultState{}, parent) {}

void VaultNotifier::unlock(VaultKeyPair keyPair)
{
    setState(VaultState{std::make_shared<const VaultKeyPair>(std::move(keyPair))});
}

void VaultNotifier::lock()
{
    if (!state().isUnlocked())
        return;
    setState(VaultState{});
}

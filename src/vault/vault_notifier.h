#pragma once

#include "core/notifier.h"
#include "vault/vault_key_pair.h"

#include <QString>
#include <memory>
#include <optional>

// The unlocked vault key pair, or none while the vault is locked. An operation that
// seals or opens keeps the pair only for its own length; the holder's release on
// lock then frees the secret key.
struct VaultState {
    std::shared_ptr<const VaultKeyPair> keyPair;

    bool isUnlocked() const { return keyPair != nullptr; }
    // The Base64 public key, the sealing target of the user's own records.
    std::optional<QString> publicKey() const;
};

// The single holder of the vault key pair for the whole app.
class VaultNotifier : public StateNotifier<VaultState> {
    Q_OBJECT
public:
    explicit VaultNotifier(QObject *parent = nullptr);

    // Holds a newly made pair; the pair held so far is let go.
    void unlock(VaultKeyPair keyPair);
    void lock();
};

#pragma once

#include "inventory/ssh_key.h"
#include "inventory/record_list_notifier.h"
#include "vault/vault_access.h"

// The account's SSH keys ("/keys"), as the cloud sends them: the list is never opened.
class KeysNotifier : public RecordListNotifier<SshKey> {
public:
    KeysNotifier(ApiService &api, VaultAccess vault, QObject *parent = nullptr);

    // The key read afresh and opened with the vault, for one operation. It comes back
    // without a private key when the vault is locked or opening failed (reported).
    QCoro::Task<SshKey> getById(qint64 id);

private:
    QCoro::Task<SshKey> decryptKey(SshKey key);

    VaultAccess _vault;
};

/*
 * Fetches single SSH keys and opens their sealed secrets with the vault. getById() always asks the
 * cloud and passes the reply through decryptKey(), which returns the key as it came when it cannot
 * be opened.
 */
#include "inventory/keys_notifier.h"

#include "core/error_sink.h"

KeysNotifier::KeysNotifier(ApiService &api, VaultAccess vault, QObject *parent)
    : RecordListNotifier<SshKey>(api, QStringLiteral("/keys"), QStringLiteral("key"), parent), _vault(vault)
{
}

QCoro::Task<SshKey> KeysNotifier::getById(qint64 id)
{
    const QJsonObject reply = co_await _api.get(itemPath(id));
    SshKey opened = co_await decryptKey(SshKey::fromJson(reply));
    co_return opened;
}

QCoro::Task<SshKey> KeysNotifier::decryptKey(SshKey key)
{
    // A key that is not encrypted, or a locked vault, is no error: the caller gets the key
    // unchanged.
    if (!key.encrypted() || !_vault.unlocked())
        co_return key;
    try {
        const auto secret = co_await _vault.openItem(*key.encryptedBlob, *key.encryptedKey, *key.nonce);
        if (!secret)
            co_return key;
        // Filling a copy means that a failure while reading either field leaves the original key
        // intact for the final return.
        SshKey opened = key;
        opened.privateKey = json::textOrNone(*secret, QStringLiteral("private_key"));
        opened.passphrase = json::textOrNone(*secret, QStringLiteral("passphrase"));
        co_return opened;
    } catch (const std::exception &failure) {
        // Reports only the id and flags, not the sealed texts.
        reportFailure(failure, QStringLiteral("vault"), QStringLiteral("keys.decryptKey"), {{QStringLiteral("key_id"), key.id},
                                       {QStringLiteral("is_team_key"), key.isTeamKey},
                                       {QStringLiteral("has_encrypted_blob"), !key.encryptedBlob->isEmpty()},
                                       {QStringLiteral("has_nonce"), !key.nonce->isEmpty()},
                                       {QStringLiteral("has_encrypted_key"), !key.encryptedKey->isEmpty()}});
    }
    co_return key;
}

/*
 * Decides whether a connection may go on with the key its server presents. The callback from
 * knownHostsCheck runs checkKey, which gets a verdict from the store, asks the prompter unless the
 * key is trusted, and stores an accepted key before answering true.
 */
#include "host_keys/host_key_trust.h"

#include "host_keys/known_hosts_service.h"

namespace {

QCoro::Task<bool> checkKey(KnownHostsService *store, QString host, int port, HostKeyPrompter prompter, SshHostKey key)
{
    const KnownHostVerdict verdict = store->verify(host, port, key.algorithm, key.md5Fingerprint, key.sha256Fingerprint);
    if (verdict == KnownHostVerdict::Trusted)
        co_return true;
    if (!prompter)
        co_return false;
    // Built outside the co_await: GCC 12 destroys a braced temporary there twice.
    HostKeyPrompt prompt{host, port, key, verdict == KnownHostVerdict::Changed};
    if (const std::optional<KnownHost> known = store->find(host, port); known && prompt.changed) {
        prompt.previousAlgorithm = known->algorithm;
        // An entry without SHA-256 hands over its MD5 text instead.
        prompt.previousSha256 = known->fingerprintSha256.isEmpty() ? known->fingerprint : known->fingerprintSha256;
    }
    const bool accepted = co_await prompter(prompt);
    if (!accepted)
        co_return false;
    store->add(KnownHost{host, port, key.algorithm, key.md5Fingerprint, KnownHostsService::timestampNow(), key.sha256Fingerprint});
    co_return true;
}

} // namespace

SshClient::HostKeyCheck knownHostsCheck(KnownHostsService &store, const QString &host, int port, HostKeyPrompter prompter)
{
    return [store = &store, host, port, prompter](SshHostKey key) { return checkKey(store, host, port, prompter, key); };
}

void preferTrustedHostKey(const KnownHostsService &store, SshConnectOptions &options)
{
    // Without an entry the options stay unchanged. A server holding Ed25519 and RSA keys could
    // otherwise present the type not stored, which verify reports as Changed.
    if (const std::optional<KnownHost> known = store.find(options.host, options.port))
        options.knownHostKeyAlgorithm = known->algorithm;
}

#pragma once

#include "cloud/api_service.h"
#include "features/remote_accounts/remote_desktop_access_service.h"
#include "features/remote_desktop/rdp_certificate_pins.h"
#include "host_keys/known_hosts_service.h"
#include "http_responder.h"
#include "memory_preference_store.h"
#include "test_loop.h"
#include "vault/sodium_crypto_provider.h"
#include "vault/sodium_crypto_service.h"
#include "vault/vault_notifier.h"

#include <QJsonDocument>

// A RemoteDesktopAccessService with what it needs around it in tests: a recording stand-in
// for the cloud, the owner's vault, known hosts and a member's key pair. Header only: its
// users link the remote_accounts module.
struct AccessServiceRig {
    HttpResponder cloud;
    ApiService api{cloud.baseUrl()};
    VaultNotifier vault;
    SodiumCryptoProvider crypto{PasswordHashLimits::interactive()};
    VaultKeyPair memberKeys = runTask(crypto.get())->randomBoxKeyPair();
    MemoryPreferenceStore preferences;
    KnownHostsService knownHosts{preferences};
    RdpCertificatePins pins{preferences};
    RemoteDesktopAccessService service{VaultAccess{vault, crypto}, api, knownHosts, pins};

    // The credentials a grant body sealed for the member.
    QJsonObject openedForMember(const QJsonObject &grant)
    {
        return runTask(crypto.get())
            ->decryptHostCredentials(grant.value("encrypted_blob").toString(), grant.value("encrypted_key").toString(),
                                     grant.value("nonce").toString(), memberKeys);
    }
    QJsonObject lastGrant() const { return QJsonDocument::fromJson(cloud.requests.last().body).object(); }
};

#pragma once

#include "fake_cloud.h"
#include "features/remote_desktop/remote_desktop_host.h"

// A remote desktop host whose sign-in is sealed for the fixture's vault, as the host
// dialog seals it.
inline RemoteDesktopHost sealedRemoteDesktopHost(HostsFixture &f, QJsonObject fields, const QJsonObject &credentials)
{
    const EncryptedHostCredentials sealed =
        f.crypto().encryptHostCredentials(credentials, *f.container->vaultProvider().state().publicKey());
    if (!fields.contains("id"))
        fields.insert("id", 3);
    fields.insert("encrypted_blob", sealed.encryptedBlob);
    fields.insert("nonce", sealed.nonce);
    fields.insert("encrypted_host_key", sealed.encryptedHostKey);
    return RemoteDesktopHost::fromJson(fields);
}

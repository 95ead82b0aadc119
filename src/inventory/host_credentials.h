#pragma once

#include <QJsonObject>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class SodiumCryptoService;
class VaultNotifier;
struct SshConnectOptions;

// How the address fields of a host are taken (see resolveHostCredentials).
enum class CredentialAddressCheck { Raw, Missing, Invalid };

// What an SSH client needs to log in to a host. Lives only in its caller's memory.
struct SshCredentials {
    QString host;
    // None when the host has none (check Raw): 22 then.
    std::optional<int> port;
    // None when the host has none (check Raw): "root" then.
    std::optional<QString> username;
    std::optional<QString> password;
    std::optional<QString> privateKey;
    std::optional<QString> passphrase;

    // The map form: "host", "port", "username", "password", "privateKey", "passphrase".
    QJsonObject toJson() const;
    // Connection settings with the defaults above.
    SshConnectOptions toConnectOptions() const;

    bool operator==(const SshCredentials &) const = default;
};

// The private key of an SSH key record, opened; none when it could not be opened (a
// locked vault) or the record holds none.
struct SshKeySecret {
    std::optional<QString> privateKey;
    std::optional<QString> passphrase;
};

struct HostCredentialsSources {
    const VaultNotifier &vault;
    const SodiumCryptoService &crypto;
    // Reads the key record fresh from the cloud and opens it with the vault.
    std::function<QCoro::Task<SshKeySecret>(qint64 keyId)> keyById;
};

struct HostCredentialsRequest {
    // The host's JSON exactly as GET "/hosts/<id>" returned it.
    QJsonObject host;
    CredentialAddressCheck check = CredentialAddressCheck::Raw;
    // Replaces whatever password was found; the key and passphrase stay.
    std::optional<QString> passwordOverride{};
    // With check Invalid: accept "key_id" as a truncated decimal or a numeric text too.
    bool lenientKeyId = false;
};

// The one rule that turns a saved host into login credentials: its sealed credential
// triple (opened with the vault; "Vault is locked." when it is locked), else its SSH
// key record (no private key when the key did not open: the login then fails at the
// server, as for a host without secrets), else no secrets; then the address by the
// check. Nothing is cached.
// Failures: StateError ("Missing <key>.", "Invalid <key>.", "Missing port.", "Vault
// is locked."), FormatError for a value of the wrong JSON type, the vault's errors.
QCoro::Task<SshCredentials> resolveHostCredentials(HostCredentialsSources sources, HostCredentialsRequest request);

#pragma once

#include "core/failure_kind.h"
#include "inventory/host.h"
#include "remote_exec/remote_provision_step.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// What a member may do through a host grant. Only terminal, SFTP, port forwarding, the
// password and key rules change anything on the host; the rest is recorded in the grant.
struct RemoteHostAccessCapabilities {
    bool allowTerminal = true;
    bool allowSftp = true;
    bool allowPortForwarding = false;
    bool allowPortForwardLocal = false;
    bool allowPortForwardRemote = false;
    bool allowPortForwardDynamic = false;
    bool allowPasswordChange = false;
    bool allowSshKeyChange = false;
    bool allowShellChange = false;
    bool allowAuthorizedKeysModification = false;
    bool allowSnippets = true;
    bool allowFileUpload = false;
    bool allowFileDownload = true;
    bool allowClipboardPaste = true;

    // True when any kind of forwarding is allowed; what every host-side decision uses.
    bool portForwardingAllowed() const;
    // The fourteen "allow_*" keys in their fixed order, "allow_port_forwarding" written
    // as portForwardingAllowed().
    QJsonObject toJson() const;
    // Missing keys keep their defaults.
    static RemoteHostAccessCapabilities fromJson(const QJsonObject &json);

    bool operator==(const RemoteHostAccessCapabilities &) const = default;
};

// The system detected on a host.
enum class RemoteHostOperatingSystem { Linux, Macos, Windows, Unsupported };
// "linux", "macos", "windows", "unsupported".
QString remoteOsName(RemoteHostOperatingSystem system);

// "team:<team> member:<member> host:<host> user:<user>": ties a key block on the host to
// one grant.
QString managedHostAccessMarker(qint64 hostId, qint64 memberId, qint64 userId, qint64 teamId);

// Sudo levels of a grant.
namespace sudo_level {
inline const QString kNone = QStringLiteral("none");
inline const QString kLimited = QStringLiteral("limited_passwordless_sudo");
inline const QString kFull = QStringLiteral("passwordless_sudo");
} // namespace sudo_level

// Input of provisioning and of key rotation.
struct RemoteHostProvisionRequest {
    qint64 teamId = 0;
    qint64 memberId = 0;
    qint64 memberUserId = 0;
    // The member's vault public key (the member record's "user_public_key"): the managed
    // private key is sealed for it.
    QString memberPublicKey;
    Host host;
    // The owner's host record as GET "/hosts/<id>" gave it: connection and credentials.
    QJsonObject hostJson;
    QString remoteUsername;
    // "viewer", "developer", "operator", "admin"; recorded only.
    QString role;
    QString sudoLevel = sudo_level::kNone;
    bool passwordlessSudo = false;
    QStringList limitedSudoCommands;
    // Recorded in the grant, not applied on the host.
    QStringList groups;
    QStringList allowedIps;
    // "max_processes"/"nproc", "memory_mb"/"max_memory_mb", "cpu_minutes"/"max_cpu_minutes",
    // "max_logins"/"sessions".
    QJsonObject resourceLimits;
    // Recorded only.
    bool commandPolicyEnabled = false;
    QStringList blockedCommandKeys;
    QStringList customBlockedCommands;
    RemoteHostAccessCapabilities capabilities;
    QString shell = QStringLiteral("/bin/bash");
    // The owner's sudo password on the host (Windows: the administrator login's).
    std::optional<QString> sudoPassword;
    // The grant's id, for rotation: the new key is recorded in the cloud (POST
    // "/projects/host-access/<id>/rotate-key") before the operation ends, or the old key
    // is put back on the host.
    std::optional<qint64> accessId;

    QString marker() const { return managedHostAccessMarker(host.id, memberId, memberUserId, teamId); }
};

// Input of enable, disable, verify and revoke.
struct RemoteHostLifecycleRequest {
    QJsonObject hostJson;
    QString remoteUsername;
    // managedHostAccessMarker of the grant's ids.
    QString marker;
    QString sudoLevel = sudo_level::kNone;
    bool passwordlessSudo = false;
    QStringList limitedSudoCommands;
    QStringList allowedIps;
    QJsonObject resourceLimits;
    RemoteHostAccessCapabilities capabilities;
    // The managed public key (OpenSSH line); enable needs it.
    std::optional<QString> publicKey;
    // Revoke also deletes the account, and only when the grant created it (the grant's
    // "created_remote_user") and it still carries the managed full name.
    bool deleteRemoteUser = false;
    bool createdRemoteUser = false;
    std::optional<QString> sudoPassword;
};

// Why an operation failed, as the user is told (failureText of l10n); the step whose
// label names it is the last failed step of the result.
struct RemoteHostFailure {
    FailureKind kind = FailureKind::Unexpected;
    QStringList args;
    // The host's or the system's own words.
    QString detail;
};

// Status words of results.
namespace host_access_status {
inline const QString kActive = QStringLiteral("active");
inline const QString kProvisioningFailed = QStringLiteral("provisioning_failed");
inline const QString kFailedNeedsCleanup = QStringLiteral("failed_needs_cleanup");
inline const QString kVerificationFailed = QStringLiteral("verification_failed");
inline const QString kDisabled = QStringLiteral("disabled");
inline const QString kRevoked = QStringLiteral("revoked");
} // namespace host_access_status

struct RemoteHostProvisionResult {
    QString status;
    // The account did not exist before and setup succeeded.
    bool createdRemoteUser = false;
    // "key_algorithm", "public_key", "fingerprint", "encrypted_private_key", "nonce",
    // "encrypted_key", in this order; empty when no key was made.
    QJsonObject managedKey;
    QList<RemoteProvisionStep> steps;
    // The English text the cloud keeps as "provisioning_error".
    std::optional<QString> error;
    std::optional<RemoteHostFailure> failure;

    QJsonArray stepsJson() const;
};

struct RemoteHostLifecycleResult {
    QString status;
    QList<RemoteProvisionStep> steps;
    std::optional<QString> error;
    std::optional<RemoteHostFailure> failure;
    // Only from a successful rotation.
    QJsonObject managedKey;

    QJsonArray stepsJson() const;
};

// Sharing the owner's own saved account of a host with a member.
struct ExistingHostAccessShareRequest {
    qint64 teamId = 0;
    qint64 memberId = 0;
    QString memberPublicKey;
    Host host;
    QJsonObject hostJson;
    RemoteHostAccessCapabilities capabilities;
};

// The body that records a managed grant: the request's fields and the provisioning
// result, keys in the cloud's order ("host_id" ... "managed_key").
QJsonObject hostAccessCreatePayload(const RemoteHostProvisionRequest &request, const RemoteHostProvisionResult &result);

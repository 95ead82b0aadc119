#pragma once

#include "features/remote_desktop/remote_desktop_host.h"
#include "remote_exec/remote_provision_step.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// What a provisioning, lifecycle action or verification gave: "active",
// "provisioning_failed", "verification_failed", "disabled" or "revoked", every step in
// order, and the failure text.
struct RemoteDesktopProvisionResult {
    QString status;
    QList<RemoteProvisionStep> steps;
    std::optional<QString> error;
};

struct RemoteDesktopProvisionRequest {
    qint64 projectId = 0;
    qint64 memberId = 0;
    // The member's vault public key (Base64): the new credentials are sealed for it.
    QString memberPublicKey;
    RemoteDesktopHost host;
    QString remoteUsername;
    QString role;
    // "none", "limited_passwordless_sudo" or "passwordless_sudo".
    QString serverPrivilege;
    QJsonObject permissions;
    QString adminPassword;
};

struct ExistingRemoteDesktopShareRequest {
    qint64 projectId = 0;
    qint64 memberId = 0;
    QString memberPublicKey;
    RemoteDesktopHost host;
};

struct RemoteDesktopLifecycleRequest {
    RemoteDesktopHost host;
    QString remoteUsername;
    QString privilege;
    QString adminPassword;
};

#pragma once

#include "features/remote_accounts/remote_desktop_access_records.h"
#include "features/remote_desktop/remote_desktop_test_service.h"
#include "remote_exec/remote_step_log.h"
#include "vault/vault_access.h"

#include <QJsonObject>
#include <qcoro/qcorotask.h>

class ApiService;
class KnownHostsService;
class RdpCertificatePins;
class SshClient;

// Managed member accounts on the owner's remote desktop hosts, administered over SSH with
// the owner's saved credentials: provisioning (the new credentials sealed for the member
// and recorded in the cloud), the lifecycle actions, and grants that share the owner's
// own account. Keeps nothing between calls; each run owns its connection and its steps.
class RemoteDesktopAccessService {
public:
    using OnStep = RemoteStepLog::OnStep;

    RemoteDesktopAccessService(VaultAccess vault, ApiService &api, KnownHostsService &knownHosts, RdpCertificatePins &pins);

    // The password that administers the host over SSH: the saved "sshPassword" when
    // present, else "password".
    QCoro::Task<QString> savedAdminPassword(RemoteDesktopHost host);
    // Only the input checks throw; every later failure is a "provisioning_failed" result,
    // after what the run changed on the host was undone.
    QCoro::Task<RemoteDesktopProvisionResult> provision(RemoteDesktopProvisionRequest request, OnStep onStep = {});
    QCoro::Task<> shareExistingAccess(ExistingRemoteDesktopShareRequest request);
    // "verify", "update", "enable", "disable" or "revoke". Only the input checks throw.
    QCoro::Task<RemoteDesktopProvisionResult> manage(RemoteDesktopLifecycleRequest request, QString action,
                                                     OnStep onStep = {});

    // Runs the connection tests on the owner's saved account and records each check as a
    // step; "active" when there is at least one and all passed.
    QCoro::Task<RemoteDesktopProvisionResult> verifyExistingAccess(RemoteDesktopHost host, OnStep onStep);

    // The connection tests verifyExistingAccess runs; by default RemoteDesktopTestService on
    // port 22 with the runs' time limit, which refuses host keys and RDP certificates that
    // are not trusted yet (no one is asked here).
    using ConnectionTests = std::function<QCoro::Task<RemoteDesktopTestResult>(RemoteDesktopTestRequest)>;
    ConnectionTests connectionTests;

    // Where the runs connect and how long each wait may last (tests shorten them).
    int sshPort = 22;
    int timeoutMs = 25000;
    int vncRetryDelayMs = 2000;

private:
    QCoro::Task<QJsonObject> savedCredentials(const RemoteDesktopHost &host);
    // Runs the system's account script; what it changed goes into `changed`.
    QCoro::Task<> prepareAccount(SshClient &client, const RemoteDesktopProvisionRequest &request, const QString &system,
                                 const QString &password, RemoteStepLog &log, QString &changed);
    QCoro::Task<> checkService(const RemoteDesktopProvisionRequest &request, const QString &system, const QString &password);
    // Undoes what a failed run changed (never throws; records its step).
    QCoro::Task<> rollBack(SshClient &client, const RemoteDesktopProvisionRequest &request, const QString &system,
                           const QString &changed, RemoteStepLog &log);

    VaultAccess _vault;
    ApiService &_api;
    KnownHostsService &_knownHosts;
    RdpCertificatePins &_pins;
};

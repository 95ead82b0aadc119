#pragma once

#include "features/host_accounts/host_access_records.h"
#include "host_keys/host_key_trust.h"
#include "inventory/host_credentials.h"
#include "remote_exec/remote_step_log.h"
#include "vault/vault_access.h"

#include <QJsonObject>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class ApiService;
class HostStepRunner;
class ErrorSink;
class KnownHostsService;

// What the service reads and talks to.
struct RemoteHostUserDependencies {
    VaultAccess vault;
    ApiService &api;
    KnownHostsService &knownHosts;
    ErrorSink &errors;
    // The owner's SSH key record by id, opened with the vault (KeysNotifier).
    std::function<QCoro::Task<SshKeySecret>(qint64 keyId)> keyById;
    // Asked about a host key the store does not trust yet, before any password is sent;
    // none refuses it. A key the owner accepts is stored.
    HostKeyPrompter askHostKey = {};
};

// A dedicated member account on the owner's Linux, macOS or Windows host, made and kept
// over SSH with the owner's saved credentials: provisioning with rollback, enable
// (share again, and apply an edited grant), disable (unshare), verify, key rotation and
// revoke; and grants that share the owner's own saved account. Keeps nothing between
// calls: each operation opens its own connections and closes them at its end.
//
// Each step reaches `onStep` (the access progress dialog) the moment it is recorded.
// Operations fail (throw) only before anything on the host changed: a user name or
// grant that the checks refuse, key generation, a locked vault, the first connection.
// Every later failure is a result with its status, steps, error and failure.
class RemoteHostUserService {
public:
    using OnStep = RemoteStepLog::OnStep;

    explicit RemoteHostUserService(RemoteHostUserDependencies dependencies);
    ~RemoteHostUserService();

    // Provisions the account, then records the grant in the cloud (POST
    // "/projects/<team>/members/<member>/hosts") and returns the posted body; "status"
    // "active" means ready. When the cloud refuses the grant, what provisioning changed
    // on the host is undone and the cloud's failure is thrown.
    QCoro::Task<QJsonObject> createAccess(RemoteHostProvisionRequest request, OnStep onStep);
    // Provisions and returns the body createAccess would post.
    QCoro::Task<QJsonObject> buildCreatePayload(RemoteHostProvisionRequest request, OnStep onStep);
    // Provisioning on every system the host may run.
    QCoro::Task<RemoteHostProvisionResult> provisionLinuxAccess(RemoteHostProvisionRequest request, OnStep onStep);
    // A new key pair installed in place of the old; the cloud's key keeps opening the
    // account until the new one is posted (RemoteHostLifecycleResult::managedKey).
    QCoro::Task<RemoteHostLifecycleResult> rotateManagedKey(RemoteHostProvisionRequest request, OnStep onStep);

    QCoro::Task<RemoteHostLifecycleResult> enableAccess(RemoteHostLifecycleRequest request, OnStep onStep = {});
    // Also ends what the member has running (SSH sessions, processes).
    QCoro::Task<RemoteHostLifecycleResult> disableAccess(RemoteHostLifecycleRequest request);
    QCoro::Task<RemoteHostLifecycleResult> verifyAccess(RemoteHostLifecycleRequest request, OnStep onStep);
    QCoro::Task<RemoteHostLifecycleResult> revokeAccess(RemoteHostLifecycleRequest request);

    // Completes when the owner's saved authentication opens the host.
    QCoro::Task<> verifyExistingAccess(QJsonObject hostJson);
    // Seals the owner's saved authentication for the member and records the grant;
    // returns the posted body. Nothing on the host changes.
    QCoro::Task<QJsonObject> shareExistingAccess(ExistingHostAccessShareRequest request);
    // The owner's saved password of the host; none for a key-only host. Fails with
    // "Saved host authentication is missing." when there is neither.
    QCoro::Task<std::optional<QString>> savedPasswordForHost(QJsonObject hostJson);

    // How long connecting, logging in and each command may take (tests shorten it).
    int timeoutMs = 20000;

private:
    struct ProvisionRun;
    struct ManagedKey {
        QString privateKey;
        QString publicKey;
        QJsonObject payload;
    };

    // A new key pair, its private key sealed for the member.
    QCoro::Task<ManagedKey> makeManagedKey(QString comment, QString memberPublicKey);
    // The run stays open (its connection, what it changed) until the caller is done.
    QCoro::Task<std::unique_ptr<ProvisionRun>> runProvisioning(RemoteHostProvisionRequest request, OnStep onStep);
    // True when every undo step succeeded.
    QCoro::Task<bool> rollBack(ProvisionRun &run);
    // Windows with an administrator password for the run: its steps log in with it.
    QCoro::Task<> useAdministratorLogin(ProvisionRun &run);

    struct LifecycleRun;
    // Checks, the owner's login and the connection; verify falls back on the saved
    // password for sudo (`useSavedPassword`).
    QCoro::Task<std::unique_ptr<LifecycleRun>> openLifecycle(const RemoteHostLifecycleRequest &request, OnStep onStep,
                                                             bool useSavedPassword);
    // Records the detection and fails for a system without managed accounts; `wrapped`:
    // Windows and macOS steps survive one closed transport.
    QCoro::Task<RemoteHostOperatingSystem> detectSystem(LifecycleRun &run, bool wrapped);
    RemoteHostLifecycleResult lifecycleFailure(LifecycleRun &run, const std::exception &failure, const QString &operation,
                                               const QString &label, const QString &status,
                                               const RemoteHostLifecycleRequest &request);

    RemoteHostUserDependencies _deps;
};

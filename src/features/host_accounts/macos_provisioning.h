#pragma once

#include "features/host_accounts/host_step_runner.h"
#include "features/host_accounts/linux_provisioning.h"

#include <optional>
#include <qcoro/qcorotask.h>

// What one run changed on a macOS host, each with what was there before.
struct MacosChanges {
    std::optional<bool> existedBefore;
    bool createdUser() const { return existedBefore == false; }
    // The key block of the grant's marker before ("" none).
    std::optional<QString> keyBlock;
    std::optional<QString> wrapper;
    std::optional<QString> mainBlock;
    // The account was in the group "admin" before.
    std::optional<bool> wasAdmin;
};

// The macOS steps of a grant (dscl, dseditgroup, pwpolicy, sysadminctl), each a root
// script. A full sudo grant makes the member a member of "admin" with its own block in
// /etc/sudoers; a limited one is refused, as "admin" alone is more than it grants.
namespace macos_provisioning {
using Grant = linux_provisioning::Grant;

// The existence check, then "create macOS user". A transport that closes under it is
// reached again; when the account is there by then, the step counts as done.
QCoro::Task<> createUser(HostStepRunner &runner, const Grant &grant, MacosChanges &changes);
// Key, session wrapper and sudo policy (provisioning, enable; rotation leaves sudo alone).
QCoro::Task<> apply(HostStepRunner &runner, const Grant &grant, const QString &publicKey, MacosChanges &changes, bool sudo = true);
QCoro::Task<> verifyRemotePolicy(HostStepRunner &runner, const Grant &grant);
// Only for a level that grants sudo.
QCoro::Task<> verifySudoPolicy(HostStepRunner &runner, const Grant &grant);
// Records "diagnose macOS SSH login"; its failure is recorded, not thrown.
QCoro::Task<> diagnoseLogin(HostStepRunner &runner, const Grant &grant);
QCoro::Task<> enable(HostStepRunner &runner, const Grant &grant);
// Key block and sudo policy gone, the account disabled, its processes ended.
QCoro::Task<> disable(HostStepRunner &runner, const Grant &grant);
// Key block and sudo policy gone; the account deleted when `deleteUser`.
QCoro::Task<> revoke(HostStepRunner &runner, const Grant &grant, bool deleteUser);
// Undoes `changes`; true when every step succeeded.
QCoro::Task<bool> rollBack(HostStepRunner &runner, const Grant &grant, const MacosChanges &changes);
// Puts the key block back as it was ("" removes it); a failure is recorded, not thrown.
QCoro::Task<> restoreKeyBlock(HostStepRunner &runner, const Grant &grant, const QString &previous);
} // namespace macos_provisioning

#pragma once

#include "features/host_accounts/host_step_runner.h"
#include "features/host_accounts/linux_provisioning.h"

#include <optional>
#include <qcoro/qcorotask.h>

// What one run changed on a Windows host, with what was there before.
struct WindowsChanges {
    std::optional<bool> existedBefore;
    // The key block of the grant's marker before ("" none).
    std::optional<QString> keyBlock;
    // The account was a local administrator before.
    std::optional<bool> wasAdministrator;
    bool createdUser() const { return existedBefore == false; }
};

// The Windows steps of a grant: PowerShell as the administering login, no sudo.
namespace windows_provisioning {
using Grant = linux_provisioning::Grant;

// Any sudo level makes the member a local administrator; a limited one is refused, as
// Windows has nothing narrower.
bool administrator(const Grant &grant);

// OpenSSH check, existence check, account, key, account and administrator policy, and
// the host-side verification.
QCoro::Task<> provision(HostStepRunner &runner, const Grant &grant, const QString &publicKey, WindowsChanges &changes);
// Key, account and administrator policy on an existing managed account (enable, rotation).
QCoro::Task<> apply(HostStepRunner &runner, const Grant &grant, const QString &publicKey, WindowsChanges &changes);
QCoro::Task<> verify(HostStepRunner &runner, const Grant &grant);
QCoro::Task<bool> rollBack(HostStepRunner &runner, const Grant &grant, const WindowsChanges &changes);
// Puts the key block back as it was ("" removes it); a failure is recorded, not thrown.
QCoro::Task<> restoreKeyBlock(HostStepRunner &runner, const Grant &grant, const QString &previous);
} // namespace windows_provisioning

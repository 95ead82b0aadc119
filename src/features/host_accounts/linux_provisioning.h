#pragma once

#include "features/host_accounts/host_access_records.h"
#include "features/host_accounts/host_step_runner.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// What one run changed on a Linux host, each with what was there before, so that its
// rollback puts back exactly that: nothing it did not change, nothing an earlier run made.
struct LinuxChanges {
    // Whether the account existed before this run, once known (before that, nothing of
    // the account is undone). One that did not is deleted by the rollback, also when the
    // step that made it never reported back.
    std::optional<bool> existedBefore;
    bool createdUser() const { return existedBefore == false; }
    // The expiry this run cleared on an existing account ("-": none).
    std::optional<QString> expiry;
    // The key block of the grant's marker before this run wrote one ("" none).
    std::optional<QString> keyBlock;
    std::optional<QString> limits;
    std::optional<QString> rule;
    std::optional<QString> mainBlock;
    // The session wrapper's content before ("" none).
    std::optional<QString> wrapper;
};

// The Linux steps of a grant, shared by provisioning, rotation and the lifecycle.
namespace linux_provisioning {
struct Grant {
    QString user;
    QString marker;
    QString sudoLevel;
    bool passwordlessSudo = false;
    QStringList limitedSudoCommands;
    QStringList allowedIps;
    QJsonObject resourceLimits;
    RemoteHostAccessCapabilities capabilities;
};

// Fails when the grant asks for limited sudo on `system` (Windows, macOS): nothing there is
// narrower than an administrator.
void refuseLimitedSudo(const Grant &grant, const QString &system);
// The existence check (no step), then "create remote user".
QCoro::Task<> createUser(HostStepRunner &runner, const Grant &grant, LinuxChanges &changes);
QCoro::Task<> installKey(HostStepRunner &runner, const Grant &grant, const QString &publicKey, LinuxChanges &changes);
QCoro::Task<> applyAccountPolicy(HostStepRunner &runner, const Grant &grant, LinuxChanges &changes);
QCoro::Task<> applyResourceLimits(HostStepRunner &runner, const Grant &grant, LinuxChanges &changes);
// "remove sudo policy", or the include line, the rule file and the main file's block.
QCoro::Task<> applySudoPolicy(HostStepRunner &runner, const Grant &grant, LinuxChanges &changes);
QCoro::Task<> verifyRemotePolicy(HostStepRunner &runner, const Grant &grant);
// Only for a level that grants sudo.
QCoro::Task<> verifySudoPolicy(HostStepRunner &runner, const Grant &grant);
// Undoes `changes` in the reverse order of the steps; a step that fails is recorded as
// its label + " warning" and the next goes on. True when every step succeeded.
QCoro::Task<bool> rollBack(HostStepRunner &runner, const Grant &grant, const LinuxChanges &changes);
} // namespace linux_provisioning

/*
 * Brings a Windows host in line with a grant through a fixed order of PowerShell steps, and can
 * undo them. The run fills a WindowsChanges with what it found, and rollBack reads that record to
 * decide what to undo, so both need the same object. A field still without a value means its step
 * never reported, and rollBack leaves that part alone.
 */
#include "features/host_accounts/windows_provisioning.h"

#include "core/errors.h"
#include "core/failure_kind.h"
#include "features/host_accounts/host_access_rules.h"
#include "features/host_accounts/windows_account_scripts.h"
#include "remote_exec/powershell_text.h"

// Passwordless sudo is enough even at level none. Applying, verifying and rolling back all ask
// here, so they agree on the member's role.
bool windows_provisioning::administrator(const Grant &grant)
{
    return grant.passwordlessSudo || grant.sudoLevel != sudo_level::kNone;
}

QCoro::Task<> windows_provisioning::apply(HostStepRunner &runner, const Grant &grant, const QString &publicKey,
                                          WindowsChanges &changes)
{
    // Either capability is enough. restoreKeyBlock repeats this test so that a restored block is
    // installed with the same rights.
    const bool memberKeeps = grant.capabilities.allowAuthorizedKeysModification || grant.capabilities.allowSshKeyChange;
    const QString line = host_access_rules::authorizedKeyLine(grant.user, publicKey, grant.capabilities, grant.allowedIps, false);
    co_await runner.changing(QStringLiteral("install Windows authorized key"),
                             windows_account_scripts::installKey(grant.user, grant.marker, line, administrator(grant), memberKeeps),
                             changes.keyBlock, true);
    co_await runner.powershell(QStringLiteral("apply Windows account policy"),
                               windows_account_scripts::accountPolicy(grant.user, grant.capabilities.allowPasswordChange));
    // The policy step also runs for a member who is no administrator, so applying a lowered grant
    // takes the old membership away.
    const bool admin = administrator(grant);
    const QString label = admin ? QStringLiteral("apply Windows administrator policy") : QStringLiteral("remove Windows administrator policy");
    const RemoteCommandResult policy = co_await runner.powershell(label, windows_account_scripts::administratorPolicy(grant.user, admin));
    // A printed "1" gives true and other printed text false; with nothing printed the field stays
    // empty and rollBack skips the policy.
    if (auto was = HostStepRunner::printed(policy, QStringLiteral("TARVEX_PREVIOUS")))
        changes.wasAdministrator = *was == QLatin1String("1");
}

QCoro::Task<> windows_provisioning::provision(HostStepRunner &runner, const Grant &grant, const QString &publicKey,
                                              WindowsChanges &changes)
{
    co_await runner.powershell(QStringLiteral("verify Windows OpenSSH Server"), windows_account_scripts::verifyOpenSshServer());
    // The exit code is the answer here: 0 records an existing account, 1 a new one. This has to
    // come before the create step, after which the account would be found either way.
    const RemoteCommandResult exists = co_await runner.probe(powershell_text::command(windows_account_scripts::userExists(grant.user)));
    changes.existedBefore = exists.exitCode == 0;
    co_await runner.powershell(QStringLiteral("create Windows user"), windows_account_scripts::createUser(grant.user));
    co_await apply(runner, grant, publicKey, changes);
    co_await verify(runner, grant);
}

QCoro::Task<> windows_provisioning::verify(HostStepRunner &runner, const Grant &grant)
{
    co_await runner.powershell(QStringLiteral("verify Windows remote policy"),
                               windows_account_scripts::verifyRemotePolicy(grant.user, grant.marker, administrator(grant)));
}

QCoro::Task<> windows_provisioning::restoreKeyBlock(HostStepRunner &runner, const Grant &grant, const QString &previous)
{
    const bool memberKeeps = grant.capabilities.allowAuthorizedKeysModification || grant.capabilities.allowSshKeyChange;
    QString script = previous.isEmpty() ? windows_account_scripts::removeKey(grant.user, grant.marker)
                                        : windows_account_scripts::installKey(grant.user, grant.marker, previous,
                                                                              administrator(grant), memberKeeps);
    co_await runner.undo(QStringLiteral("rollback Windows managed SSH key"), std::move(script), true);
}

QCoro::Task<bool> windows_provisioning::rollBack(HostStepRunner &runner, const Grant &grant, const WindowsChanges &changes)
{
    // An empty existedBefore does not equal false, so a run that made no existence check, such as
    // apply alone, never deletes the account here.
    if (changes.createdUser()) {
        co_await runner.undo(QStringLiteral("rollback Windows user"), windows_account_scripts::deleteUser(grant.user));
        co_return runner.undoneAll();
    }
    // No value means nothing to restore, while an empty string means there was no block before and
    // leads to removeKey.
    if (changes.keyBlock)
        co_await restoreKeyBlock(runner, grant, *changes.keyBlock);
    if (changes.wasAdministrator && *changes.wasAdministrator != administrator(grant))
        co_await runner.undo(QStringLiteral("rollback Windows administrator policy"),
                                     windows_account_scripts::administratorPolicy(grant.user, *changes.wasAdministrator), true);
    co_return runner.undoneAll();
}

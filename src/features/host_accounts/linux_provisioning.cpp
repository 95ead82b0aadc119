/*
 * Carries out a grant on a Linux host as a series of steps, each sending one account script
 * through the HostStepRunner. What a step found before its change goes into LinuxChanges, and
 * rollBack reads that same record to undo what was reached. createUser has to run first, since the
 * scripts for the key, the policy and the limits refuse an account that is missing or not managed.
 * The verify functions change nothing in LinuxChanges and fail by throwing.
 */
#include "features/host_accounts/linux_provisioning.h"

#include "core/errors.h"
#include "core/failure_kind.h"
#include "features/host_accounts/host_access_rules.h"
#include "core/shell_quote.h"
#include "features/host_accounts/linux_account_scripts.h"

// Only the limited level throws, and the system's name goes both into the message and into its
// argument.
void linux_provisioning::refuseLimitedSudo(const Grant &grant, const QString &system)
{
    if (grant.sudoLevel == sudo_level::kLimited)
        throw StateError(FailureKind::HostAccessLimitedSudoUnsupported,
                         system + QStringLiteral(" has no limited sudo rule; the grant would make the member an administrator."),
                         {system});
}

QCoro::Task<> linux_provisioning::createUser(HostStepRunner &runner, const Grant &grant, LinuxChanges &changes)
{
    // Asked before the create step, after which `id` would succeed for a new account too. The
    // quoting is nested: the inner one protects the user name inside the command, the outer one
    // makes the whole command a single argument of `sh -lc`.
    const RemoteCommandResult exists = co_await runner.probe(QStringLiteral("/bin/sh -lc ")
                                                             + shellQuote(QStringLiteral("id -u ") + shellQuote(grant.user)
                                                                          + QStringLiteral(" >/dev/null 2>&1")));
    changes.existedBefore = exists.exitCode == 0;
    const RemoteCommandResult result =
        co_await runner.root(QStringLiteral("create remote user"), linux_account_scripts::createUser(grant.user));
    // Stays empty for a new account. An existing one gives its days or "-", and by then the script
    // has already cleared the expiry.
    changes.expiry = HostStepRunner::printed(result, QStringLiteral("TARVEX_EXPIRE"));
}

QCoro::Task<> linux_provisioning::installKey(HostStepRunner &runner, const Grant &grant, const QString &publicKey,
                                             LinuxChanges &changes)
{
    // Either right is enough to give the member ~/.ssh. The writability check in
    // linux_account_scripts::verifyRemotePolicy depends on the same two flags, so the two places
    // have to change together.
    const bool memberKeeps =
        grant.capabilities.allowAuthorizedKeysModification || grant.capabilities.allowSshKeyChange;
    const QString line = host_access_rules::authorizedKeyLine(grant.user, publicKey, grant.capabilities, grant.allowedIps);
    // changes.keyBlock is also filled when the step fails after printing. An empty string there
    // means no block existed, and rollBack then removes the new one.
    co_await runner.changing(QStringLiteral("install authorized key"),
                          linux_account_scripts::installKey(grant.user, grant.marker, line, memberKeeps), changes.keyBlock);
}

QCoro::Task<> linux_provisioning::applyAccountPolicy(HostStepRunner &runner, const Grant &grant, LinuxChanges &changes)
{
    co_await runner.changing(QStringLiteral("apply account policy"),
                          linux_account_scripts::accountPolicy(grant.user, grant.capabilities), changes.wrapper);
}

QCoro::Task<> linux_provisioning::applyResourceLimits(HostStepRunner &runner, const Grant &grant, LinuxChanges &changes)
{
    const QString content = host_access_rules::resourceLimitsFile(grant.user, grant.resourceLimits);
    // Empty content makes the same script delete the limits file, so only the label differs.
    const QString label = content.isEmpty() ? QStringLiteral("remove resource limits") : QStringLiteral("apply resource limits");
    co_await runner.changing(label, linux_account_scripts::resourceLimits(grant.user, content), changes.limits);
}

QCoro::Task<> linux_provisioning::applySudoPolicy(HostStepRunner &runner, const Grant &grant, LinuxChanges &changes)
{
    // Handled before the grantsSudo check so that rules left from an earlier grant are cleared.
    // Any other level that grantsSudo turns down leaves sudoers as it was.
    if (grant.sudoLevel == sudo_level::kNone) {
        co_await runner.root(QStringLiteral("remove sudo policy"), linux_account_scripts::removeSudoPolicy(grant.user));
        co_return;
    }
    if (!host_access_rules::grantsSudo(grant.sudoLevel, grant.passwordlessSudo))
        co_return;
    const QString rule = host_access_rules::sudoRule(grant.user, grant.sudoLevel, grant.limitedSudoCommands);
    // Comes first because sudo reads the rule file only if the main file includes its directory.
    // The same rule then goes into the main file as a block, and each of the two writes has its
    // own field in `changes`, so a failure between them undoes just the first.
    co_await runner.root(QStringLiteral("ensure sudoers include dir"), linux_account_scripts::ensureSudoersIncludeDir());
    co_await runner.changing(QStringLiteral("apply sudo policy"), linux_account_scripts::applySudoRule(grant.user, rule),
                          changes.rule);
    co_await runner.changing(QStringLiteral("apply sudoers main policy"),
                          linux_account_scripts::applySudoersMainBlock(grant.user, rule), changes.mainBlock);
}

QCoro::Task<> linux_provisioning::verifyRemotePolicy(HostStepRunner &runner, const Grant &grant)
{
    co_await runner.root(QStringLiteral("verify remote policy"),
                         linux_account_scripts::verifyRemotePolicy(grant.user, grant.marker, grant.capabilities,
                                                                   grant.allowedIps));
}

QCoro::Task<> linux_provisioning::verifySudoPolicy(HostStepRunner &runner, const Grant &grant)
{
    // The same condition as in applySudoPolicy, so sudo is tested only where a rule was written.
    if (!host_access_rules::grantsSudo(grant.sudoLevel, grant.passwordlessSudo))
        co_return;
    co_await runner.root(QStringLiteral("verify passwordless sudo"),
                         linux_account_scripts::verifySudo(grant.user, grant.sudoLevel, grant.limitedSudoCommands));
}

QCoro::Task<bool> linux_provisioning::rollBack(HostStepRunner &runner, const Grant &grant, const LinuxChanges &changes)
{
    // Undoes in the reverse order of the sudo steps, each part only if its old value was recorded.
    // undo() does not throw on a failed step, so one failure does not keep the later parts from
    // being tried. The sudoers and limits files lie under /etc, where deleting the account would
    // not remove them, so they are handled before that branch.
    if (changes.mainBlock)
        co_await runner.undo(QStringLiteral("rollback sudoers main policy"),
                              linux_account_scripts::restoreSudoersMainBlock(grant.user, *changes.mainBlock));
    if (changes.rule)
        co_await runner.undo(QStringLiteral("rollback sudo policy"),
                              linux_account_scripts::restoreSudoRule(grant.user, *changes.rule));
    if (changes.limits)
        co_await runner.undo(QStringLiteral("rollback resource limits"),
                              linux_account_scripts::restoreResourceLimits(grant.user, *changes.limits));
    if (changes.wrapper)
        co_await runner.undo(QStringLiteral("rollback account policy"),
                              linux_account_scripts::restoreWrapper(grant.user, *changes.wrapper));
    if (changes.createdUser()) {
        // Only an account that is there now needs sudo to go (a refused password made none).
        const RemoteCommandResult exists = co_await runner.probe(QStringLiteral("id -u ") + shellQuote(grant.user));
        if (exists.exitCode == 0)
            co_await runner.undo(QStringLiteral("rollback remote user"), linux_account_scripts::deleteUser(grant.user));
        // The key block and the expiry need no undo here: they go with the account and its home.
        co_return runner.undoneAll();
    }
    if (changes.keyBlock)
        co_await runner.undo(QStringLiteral("rollback managed SSH key"),
                              linux_account_scripts::restoreKeyBlock(grant.user, grant.marker, *changes.keyBlock));
    // "-" means the account had no expiry before, which is the state createUser left, so there is
    // nothing to put back; a value such as "20000" is set again.
    if (changes.expiry && *changes.expiry != QLatin1String("-"))
        co_await runner.undo(QStringLiteral("rollback account expiration"),
                              linux_account_scripts::restoreExpiry(grant.user, *changes.expiry));
    // False if any rollback action of this runner failed, including one run before this call.
    co_return runner.undoneAll();
}

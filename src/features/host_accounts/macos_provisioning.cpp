/*
 * Runs the steps of a grant on a macOS host by handing labelled scripts from macos_account_scripts
 * to the HostStepRunner. createUser comes before apply, whose scripts refuse an account that does
 * not exist, and the verify functions check the result afterwards. MacosChanges links the forward
 * path to the way back: createUser and apply fill it in as they go, and rollBack undoes only what
 * has a value there. enable, disable and revoke keep no such record.
 */
#include "features/host_accounts/macos_provisioning.h"

#include "features/host_accounts/host_access_rules.h"
#include "features/host_accounts/host_connection.h"
#include "features/host_accounts/macos_account_scripts.h"

#include <qcoro/qcorotimer.h>

// Copes with a connection that closes while the account is being made, when it is unknown whether
// the script finished. After each reconnect the host is asked again, and only an account that is
// still absent leads to another try. Other failures go straight to the caller.
QCoro::Task<> macos_provisioning::createUser(HostStepRunner &runner, const Grant &grant, MacosChanges &changes)
{
    const QString exists = macos_account_scripts::existsCommand(grant.user);
    const RemoteCommandResult before = co_await runner.probe(exists);
    // Set before the creation starts, so that a rollback knows the answer even when the creation
    // step fails. Asking later could mistake an account made by this run for an older one.
    changes.existedBefore = before.exitCode == 0;
    const QString label = QStringLiteral("create macOS user");
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The exception is kept in a variable because C++ does not allow co_await inside a catch
        // handler; the reconnect has to happen after it.
        std::exception_ptr closed;
        try {
            co_await runner.rootOnce(label, macos_account_scripts::createUser(grant.user));
            co_return;
        } catch (const std::exception &failure) {
            if (!host_connection::isTransportClosed(failure))
                throw;
            closed = std::current_exception();
        }
        const bool back = co_await runner.reconnect(closed);
        // Without a connection nothing more can be learned, so the original failure is reported.
        if (!back)
            std::rethrow_exception(closed);
        // Gives the host a short pause before the account is looked up again.
        co_await QCoro::sleepFor(std::chrono::milliseconds(600));
        const RemoteCommandResult now = co_await runner.probe(exists);
        if (now.exitCode == 0) {
            // The creation step itself ended in an error, so this entry records why it still
            // counts as done.
            runner.log().record({.label = QStringLiteral("verify macOS user after reconnect"),
                                 .command = QStringLiteral("id -u ") + grant.user, .exitCode = 0,
                                 .stdout = QStringLiteral("Remote user exists after SSH reconnect."), .stderr = QString(),
                                 .ok = true});
            co_return;
        }
    }
    // Reached after three closed connections, each followed by a reconnect that did not find the
    // account. This last try has no handler, so its failure reaches the caller.
    co_await runner.root(label, macos_account_scripts::createUser(grant.user));
}

// Each changing step is handed the field of changes that rollBack later tests, so a step that was
// not reached leaves its field empty and is not undone. With sudo false the group and the sudoers
// block stay untouched, and wasAdmin and mainBlock stay unset.
QCoro::Task<> macos_provisioning::apply(HostStepRunner &runner, const Grant &grant, const QString &publicKey,
                                        MacosChanges &changes, bool sudo)
{
    const QString line = host_access_rules::authorizedKeyLine(grant.user, publicKey, grant.capabilities, grant.allowedIps);
    co_await runner.changing(QStringLiteral("install macOS authorized key"),
                             macos_account_scripts::installKey(grant.user, grant.marker, line), changes.keyBlock);
    co_await runner.changing(QStringLiteral("apply macOS account policy"),
                             macos_account_scripts::accountPolicy(grant.user, grant.capabilities), changes.wrapper);
    if (!sudo)
        co_return;
    RemoteCommandResult admin;
    // The membership is printed by the script before it joins the group, and it is stored before
    // the sudoers step starts, so a failure there still leaves it for the rollback.
    if (host_access_rules::grantsSudo(grant.sudoLevel, grant.passwordlessSudo)) {
        admin = co_await runner.root(QStringLiteral("add macOS admin group"), macos_account_scripts::addAdminGroup(grant.user));
        if (auto was = HostStepRunner::printed(admin, QStringLiteral("TARVEX_ADMIN")))
            changes.wasAdmin = *was == QLatin1String("1");
        const QString rule = host_access_rules::sudoRule(grant.user, grant.sudoLevel, grant.limitedSudoCommands, QStringLiteral("ALL"));
        co_await runner.changing(QStringLiteral("apply sudoers main policy"),
                                 macos_account_scripts::applySudoersMainBlock(grant.user, rule), changes.mainBlock);
        co_return;
    }
    // One script covers both parts here: its output carries the old sudoers block as well as the
    // old membership. For an absent account it prints neither.
    admin = co_await runner.changing(QStringLiteral("remove macOS sudo policy"), macos_account_scripts::removeSudoPolicy(grant.user),
                                     changes.mainBlock);
    if (auto was = HostStepRunner::printed(admin, QStringLiteral("TARVEX_ADMIN")))
        changes.wasAdmin = *was == QLatin1String("1");
}

QCoro::Task<> macos_provisioning::verifyRemotePolicy(HostStepRunner &runner, const Grant &grant)
{
    co_await runner.root(QStringLiteral("verify macOS remote policy"),
                         macos_account_scripts::verifyRemotePolicy(grant.user, grant.marker, grant.capabilities, grant.allowedIps));
}

QCoro::Task<> macos_provisioning::verifySudoPolicy(HostStepRunner &runner, const Grant &grant)
{
    // Without a sudo grant there is nothing to prove, and the check would fail on an account that
    // is rightly refused.
    if (!host_access_rules::grantsSudo(grant.sudoLevel, grant.passwordlessSudo))
        co_return;
    co_await runner.root(QStringLiteral("verify macOS passwordless sudo"),
                         macos_account_scripts::verifySudo(grant.user, grant.sudoLevel, grant.limitedSudoCommands));
}

QCoro::Task<> macos_provisioning::diagnoseLogin(HostStepRunner &runner, const Grant &grant)
{
    try {
        co_await runner.root(QStringLiteral("diagnose macOS SSH login"), macos_account_scripts::diagnoseLogin(grant.user));
    } catch (const std::exception &) {
        // Recorded as a step; the login's own failure is what the operation reports.
    }
}

QCoro::Task<> macos_provisioning::enable(HostStepRunner &runner, const Grant &grant)
{
    co_await runner.root(QStringLiteral("enable macOS account"), macos_account_scripts::enable(grant.user));
}

// Access is taken away first and the account disabled last. The first two scripts accept an absent
// account, but the last one requires a managed account and fails without it.
QCoro::Task<> macos_provisioning::disable(HostStepRunner &runner, const Grant &grant)
{
    co_await runner.root(QStringLiteral("remove macOS authorized key"), macos_account_scripts::removeKey(grant.user, grant.marker));
    co_await runner.root(QStringLiteral("remove macOS sudo policy"), macos_account_scripts::removeSudoPolicy(grant.user));
    co_await runner.root(QStringLiteral("disable macOS account"), macos_account_scripts::disable(grant.user));
}

// All three scripts treat an absent account as nothing to do, so a revoke can be repeated after
// the account is gone. Without deleteUser the account itself remains, with neither its managed key
// nor sudo.
QCoro::Task<> macos_provisioning::revoke(HostStepRunner &runner, const Grant &grant, bool deleteUser)
{
    co_await runner.root(QStringLiteral("remove macOS authorized key"), macos_account_scripts::removeKey(grant.user, grant.marker));
    co_await runner.root(QStringLiteral("remove macOS sudo policy"), macos_account_scripts::removeSudoPolicy(grant.user));
    if (deleteUser)
        co_await runner.root(QStringLiteral("delete macOS user"), macos_account_scripts::deleteUser(grant.user));
}

QCoro::Task<> macos_provisioning::restoreKeyBlock(HostStepRunner &runner, const Grant &grant, const QString &previous)
{
    co_await runner.undo(QStringLiteral("rollback macOS managed SSH key"),
                         macos_account_scripts::restoreKeyBlock(grant.user, grant.marker, previous));
}

// Sudoers block and wrapper come first because they lie outside the account and deleteUser does
// not remove them.
QCoro::Task<bool> macos_provisioning::rollBack(HostStepRunner &runner, const Grant &grant, const MacosChanges &changes)
{
    if (changes.mainBlock)
        co_await runner.undo(QStringLiteral("rollback macOS sudo policy"),
                             macos_account_scripts::restoreSudoersMainBlock(grant.user, *changes.mainBlock));
    if (changes.wrapper)
        co_await runner.undo(QStringLiteral("rollback macOS account policy"),
                             macos_account_scripts::restoreWrapper(grant.user, *changes.wrapper));
    // Deleting the account also takes its admin membership and its home with the key file, so the
    // remaining steps apply only to an account that was there before.
    if (changes.createdUser()) {
        co_await runner.undo(QStringLiteral("rollback macOS user"), macos_account_scripts::deleteUser(grant.user));
        co_return runner.undoneAll();
    }
    // After apply the membership equals what the grant asks for, so only a different earlier state
    // needs a step. An account that was no admin and got sudo is taken out again; one that was an
    // admin already is left alone.
    if (changes.wasAdmin && *changes.wasAdmin != host_access_rules::grantsSudo(grant.sudoLevel, grant.passwordlessSudo))
        co_await runner.undo(QStringLiteral("rollback macOS admin group"),
                             macos_account_scripts::restoreAdminGroup(grant.user, *changes.wasAdmin));
    if (changes.keyBlock)
        co_await restoreKeyBlock(runner, grant, *changes.keyBlock);
    co_return runner.undoneAll();
}

/*
 * Sets up a member's account on a Linux, macOS or Windows host and later enables, disables,
 * verifies, re-keys or revokes it, or shares the owner's own login instead. A managed-account
 * operation checks the grant locally, connects with the owner's credentials, detects the system
 * and sends that system's steps through a HostStepRunner that writes to a RemoteStepLog.
 * Provisioning keeps its connection and the changes it made in a ProvisionRun, so a later cloud
 * refusal can still be undone. Lifecycle operations hold theirs in a LifecycleRun and turn
 * failures on the open connection into a result with a status and steps, while failed local checks
 * are thrown.
 */
#include "features/host_accounts/remote_host_user_service.h"

#include "cloud/api_service.h"
#include "core/allowed_sources.h"
#include "core/error_sink.h"
#include "core/errors.h"
#include "core/failure_kind.h"
#include "features/host_accounts/host_access_rules.h"
#include "features/host_accounts/host_connection.h"
#include "features/host_accounts/linux_account_scripts.h"
#include "features/host_accounts/linux_provisioning.h"
#include "features/host_accounts/macos_provisioning.h"
#include "features/host_accounts/windows_account_scripts.h"
#include "features/host_accounts/windows_provisioning.h"
#include "remote_exec/managed_account_names.h"
#include "remote_exec/remote_username.h"
#include "ssh/ssh_client.h"
#include "ssh/ssh_fingerprint.h"
#include "ssh/ssh_key_generator.h"
#include "vault/sodium_crypto_provider.h"
#include "vault/sodium_crypto_service.h"

namespace {

const QString kArea = QStringLiteral("remote_host_user");

// The grant's checks that need no host; each fails before anything is sent.
void checkGrant(const QString &user, const QString &sudoLevel, const QStringList &limitedCommands)
{
    // The first rule that refuses ends the check. This rule sees the name as given; the
    // managed-name rule sees it trimmed, the form in which the grants pass it to the scripts.
    if (auto refused = validateRemoteUsername(user))
        throw refused->failure();
    if (auto refused = managed_account_names::refusal(user.trimmed()))
        throw refused->failure();
    // The command list matters at the limited level alone. At any other level its content is not
    // looked at here, so a leftover list does not block the grant.
    if (sudoLevel == sudo_level::kLimited) {
        const auto parsed = host_access_rules::checkLimitedSudoCommands(limitedCommands);
        if (parsed.error)
            throw StateError(FailureKind::HostAccessLimitedSudoRefused, *parsed.error);
    }
}

// The sources the key's from= option would hold: a list with anything but addresses and
// networks (a host name read back from the cloud) is refused rather than written short.
void checkAllowedSources(const QStringList &allowedIps)
{
    // The offending entry goes into the message and also into the arguments, so a translated text
    // can name it. A list holding one network and the word "office" fails with "Not an IP address
    // or network: office".
    const allowed_sources::Parsed parsed = allowed_sources::parse(allowedIps);
    if (parsed.invalid)
        throw StateError(FailureKind::HostAccessAllowedSourceInvalid,
                         QStringLiteral("Not an IP address or network: ") + *parsed.invalid, {*parsed.invalid});
}

// The owner's own login is never the member's account.
void refuseOwnLogin(const QString &user, const SshCredentials &owner)
{
    // Case is ignored, so "Admin" is refused when the owner logs in as "admin". An owner without a
    // user name compares as empty text, which matches no real account name. Callers pass the
    // trimmed name, because a stray space would defeat the comparison.
    if (user.compare(owner.username.value_or(QString()), Qt::CaseInsensitive) == 0)
        throw StateError(FailureKind::HostAccessAccountTaken,
                         QStringLiteral("The account %1 is the host's own login and cannot be a member's account.").arg(user),
                         {user});
}

// An AppError keeps its kind, arguments and detail, so the caller can word it. Any other exception
// becomes Unexpected with its what() text as the detail and no arguments.
RemoteHostFailure failureOf(const std::exception &failure)
{
    if (const auto *error = dynamic_cast<const AppError *>(&failure))
        return {error->failureKind(), error->failureArgs(), error->failureDetail()};
    return {FailureKind::Unexpected, {}, QString::fromUtf8(failure.what())};
}

QString failureMessage(const std::exception &failure)
{
    return QString::fromUtf8(failure.what());
}

// The braces fill Grant by position, so the order here must follow the order of its fields. A
// provisioning request works its marker out with marker(); a lifecycle request carries it as a
// stored field.
linux_provisioning::Grant grantOf(const RemoteHostProvisionRequest &request)
{
    return {request.remoteUsername.trimmed(), request.marker(), request.sudoLevel, request.passwordlessSudo,
            request.limitedSudoCommands, request.allowedIps, request.resourceLimits, request.capabilities};
}

// The marker is taken as the caller gave it. It has to be the one the grant was provisioned with,
// or the scripts would look for a different key block.
linux_provisioning::Grant grantOf(const RemoteHostLifecycleRequest &request)
{
    return {request.remoteUsername.trimmed(), request.marker, request.sudoLevel, request.passwordlessSudo,
            request.limitedSudoCommands, request.allowedIps, request.resourceLimits, request.capabilities};
}

// Context for error reports. It says whether a user name is present rather than what it is, and it
// leaves the sudo password out.
QVariantMap provisionContext(const RemoteHostProvisionRequest &request, const QString &system)
{
    return {{QStringLiteral("remote_os"), system},
            {QStringLiteral("host_id"), request.host.id},
            {QStringLiteral("team_id"), request.teamId},
            {QStringLiteral("member_user_id"), request.memberUserId},
            {QStringLiteral("remote_username_present"), !request.remoteUsername.trimmed().isEmpty()},
            {QStringLiteral("passwordless_sudo"), request.passwordlessSudo},
            {QStringLiteral("sudo_level"), request.sudoLevel}};
}

// The same rule as for provisioning: presence flags stand in for the user name and the public key.
// The private key flag is constant because a lifecycle request brings no private key into this
// context.
QVariantMap requestContext(const RemoteHostLifecycleRequest &request)
{
    return {{QStringLiteral("remote_username_present"), !request.remoteUsername.trimmed().isEmpty()},
            {QStringLiteral("delete_remote_user"), request.deleteRemoteUser},
            {QStringLiteral("passwordless_sudo"), request.passwordlessSudo},
            {QStringLiteral("sudo_level"), request.sudoLevel},
            {QStringLiteral("has_private_key"), false},
            {QStringLiteral("has_public_key"), request.publicKey && !request.publicKey->trimmed().isEmpty()}};
}

// The managed key stays an empty object unless the caller passes one. A successful rotation does,
// as the new key must reach whoever called it.
RemoteHostLifecycleResult lifecycleResult(const QString &status, const QList<RemoteProvisionStep> &steps,
                                          const QJsonObject &managedKey = {})
{
    RemoteHostLifecycleResult result;
    result.status = status;
    result.steps = steps;
    result.managedKey = managedKey;
    return result;
}

// Leaves the step list empty. Callers fill it in before returning, which lets rotateManagedKey add
// its restore step to the log first.
RemoteHostLifecycleResult lifecycleFailed(const QString &status, const QString &error, const RemoteHostFailure &failure)
{
    RemoteHostLifecycleResult result;
    result.status = status;
    result.error = error;
    result.failure = failure;
    return result;
}

// A failure that ends a step list gets its closing step unless a failed step already says it.
void closeWithFailure(RemoteStepLog &log, const QString &label, const QString &text)
{
    // If three steps passed and the connection then threw, a fourth, failed step closes the list.
    // If the third step was itself logged as failed, nothing is added, so one failure does not
    // show up twice.
    if (log.steps().isEmpty() || log.steps().last().ok)
        log.record(RemoteProvisionStep::failed(label, text));
}

// Reaches the host again after its transport closed: the new connection replaces `client`
// and the runner moves onto it.
QCoro::Task<bool> reconnectRun(const RemoteHostUserDependencies &deps, SshConnectOptions options,
                               std::unique_ptr<SshClient> &client, HostStepRunner &runner)
{
    try {
        // The new connection is made before the old one is closed. If connecting throws, client
        // and runner still refer to the old object, which exists even though its transport may be
        // dead.
        std::unique_ptr<SshClient> fresh = co_await host_connection::connect(deps, std::move(options));
        client->close();
        // The assignment destroys the old client while the runner still points at it. The runner
        // has to be moved on the next line, with no co_await in between that could let a step run.
        client = std::move(fresh);
        runner.useClient(*client);
        runner.log().record({.label = QStringLiteral("reconnect remote host"), .command = QStringLiteral("ssh reconnect"),
                             .exitCode = 0, .stdout = QStringLiteral("Reconnected after setup transport closed."),
                             .stderr = QString(), .ok = true});
        co_return true;
    } catch (const std::exception &failure) {
        // A failed reconnect is reported and logged but not thrown. The caller learns of it
        // through false, so the failure that led here remains the one that counts.
        deps.errors.report(failure, kArea, QStringLiteral("remoteHostUser.rollbackReconnect"));
        runner.log().record(RemoteProvisionStep::failed(QStringLiteral("rollback reconnect warning"), failureMessage(failure)));
    }
    co_return false;
}

// Windows and macOS steps survive one closed transport: the host is reached again with the
// options of the connection in use and the step runs once more.
void wrapSteps(const RemoteHostUserDependencies &deps, const SshConnectOptions &options, std::unique_ptr<SshClient> &client,
               HostStepRunner &runner, RemoteHostOperatingSystem system)
{
    // Any system other than macOS gets the Windows name. That holds because callers wrap the steps
    // of those two systems only.
    const QString operation = system == RemoteHostOperatingSystem::Macos ? QStringLiteral("remoteHostUser.macosLifecycleReconnect")
                                                                          : QStringLiteral("remoteHostUser.windowsLifecycleReconnect");
    // The lambda keeps references to the options, client and runner, so these must be members of a
    // run that outlives the steps, not locals. It reads the options when it fires and so sees a
    // login that was switched in the meantime. The operation name is a local here and is therefore
    // captured by value.
    runner.retryOnClosedTransport([&deps, &options, &client, &runner, operation](std::exception_ptr closed) {
        try {
            // An exception_ptr cannot be inspected directly. Throwing it again is how its content
            // becomes a std::exception that can be reported.
            std::rethrow_exception(closed);
        } catch (const std::exception &failure) {
            deps.errors.report(failure, kArea, operation);
        }
        // The lambda is no coroutine itself; it hands back the task of reconnectRun. That task
        // copies the options into its own frame, so the connection attempt does not depend on the
        // lambda's captures staying alive.
        return reconnectRun(deps, options, client, runner);
    });
}

// A run that failed before its system was known is still Unsupported, and is reported under the
// Linux name through the default case.
QString provisionOperation(RemoteHostOperatingSystem system)
{
    switch (system) {
    case RemoteHostOperatingSystem::Windows:
        return QStringLiteral("remoteHostUser.provisionWindowsAccess");
    case RemoteHostOperatingSystem::Macos:
        return QStringLiteral("remoteHostUser.provisionMacosAccess");
    default:
        return QStringLiteral("remoteHostUser.provisionLinuxAccess");
    }
}

} // namespace

// One provisioning run: its connection, its steps and what it changed, kept until the
// grant is recorded so that a refusal of the cloud can still undo it.
struct RemoteHostUserService::ProvisionRun {
    RemoteHostProvisionRequest request;
    RemoteStepLog log;
    SshCredentials owner;
    // Members are destroyed in reverse order, so the runner, which works on this client and on the
    // log, goes before both. Keep the runner declared after them.
    std::unique_ptr<SshClient> client;
    std::unique_ptr<HostStepRunner> runner;
    // The options of the connection in use (a reconnect uses them again).
    SshConnectOptions options;
    // The provisioning steps fill these records by reference as they go, so a run that stops
    // halfway still shows what it had changed. Only the record of the detected system is handed to
    // the rollback.
    LinuxChanges changes;
    WindowsChanges windowsChanges;
    MacosChanges macosChanges;
    // Stays Unsupported until detection succeeds. Since no changing step runs before that,
    // rollBack reads this value as nothing to undo.
    RemoteHostOperatingSystem system = RemoteHostOperatingSystem::Unsupported;
    RemoteHostProvisionResult result;
    // The failure provisioning stopped on, and whether the transport went with it.
    std::exception_ptr failedWith;
    bool reconnect = false;
    // The cloud's words when it refused the grant.
    std::optional<QString> cloudRefusal;

    ProvisionRun(RemoteHostProvisionRequest from, OnStep onStep) : request(std::move(from)), log(std::move(onStep)) {}
    ~ProvisionRun()
    {
        // The client is null when reading the credentials or connecting threw, because the run is
        // created before either happens.
        if (client)
            client->close();
    }
};

RemoteHostUserService::RemoteHostUserService(RemoteHostUserDependencies dependencies) : _deps(std::move(dependencies)) {}

RemoteHostUserService::~RemoteHostUserService() = default;

// The private key leaves here in two forms: in clear inside the result, for the login check that
// follows, and sealed to the member's public key in the payload meant for the cloud. The payload
// itself holds no clear private key.
QCoro::Task<RemoteHostUserService::ManagedKey> RemoteHostUserService::makeManagedKey(QString comment, QString memberPublicKey)
{
    // Checked before a key is made, since without the member's public key the private half could
    // not be sealed for anyone.
    if (memberPublicKey.trimmed().isEmpty())
        throw StateError(FailureKind::GrantMemberHasNoVault, QStringLiteral("The member has not set up a vault yet."));
    const GeneratedSshKey generated = co_await generateSshKey(comment);
    // The generated text is reduced to one ssh-ed25519 line. That same line is installed on the
    // host, sent to the cloud and used for the fingerprint, so the three cannot drift apart.
    const auto line = host_access_rules::managedPublicKeyLine(generated.publicKey);
    if (!line)
        throw StateError(FailureKind::KeygenFailed, QStringLiteral("ssh-keygen made a key that is not one ssh-ed25519 line."));
    const SodiumCryptoService *crypto = co_await _deps.vault.crypto.get();
    // The password and passphrase are sent as explicit nulls. This keeps the three fields that
    // shareExistingAccess seals, so both kinds of sealed credentials have one shape.
    const EncryptedHostCredentials sealed = crypto->encryptHostCredentials(
        {{QStringLiteral("password"), QJsonValue()},
         {QStringLiteral("privateKey"), generated.privateKey},
         {QStringLiteral("passphrase"), QJsonValue()}},
        memberPublicKey);
    // A public key line is "type base64 comment", and section 1 to 1 picks the middle part:
    // "ssh-ed25519 KEY note" gives "KEY". The SHA-256 fingerprint is taken over the decoded bytes,
    // as OpenSSH does, not over the text.
    const QByteArray blob = QByteArray::fromBase64(line->section(QLatin1Char(' '), 1, 1).toLatin1());
    ManagedKey key;
    key.privateKey = generated.privateKey;
    key.publicKey = *line;
    key.payload = {{QStringLiteral("key_algorithm"), QStringLiteral("ed25519")},
                   {QStringLiteral("public_key"), *line},
                   {QStringLiteral("fingerprint"), sha256Fingerprint(blob)},
                   {QStringLiteral("encrypted_private_key"), sealed.encryptedBlob},
                   {QStringLiteral("nonce"), sealed.nonce},
                   {QStringLiteral("encrypted_key"), sealed.encryptedHostKey}};
    co_return key;
}

// Failures up to and including the connection are thrown, as the host has not been changed yet.
// From system detection on, a failure is stored in the result, followed by a rollback, so callers
// must read the status and not rely on an exception.
QCoro::Task<std::unique_ptr<RemoteHostUserService::ProvisionRun>> RemoteHostUserService::runProvisioning(
    RemoteHostProvisionRequest request, OnStep onStep)
{
    checkGrant(request.remoteUsername, request.sudoLevel, request.limitedSudoCommands);
    checkAllowedSources(request.allowedIps);
    // Copied before the request is moved into the run below. The key's comment and the member's
    // public key are read from the request before that point for the same reason.
    const QString user = request.remoteUsername.trimmed();
    // The key's comment names the grant: team 4, member 9 and host 12 give "tarvex-4-9-12".
    const ManagedKey key = co_await makeManagedKey(
        QStringLiteral("tarvex-%1-%2-%3").arg(request.teamId).arg(request.memberUserId).arg(request.host.id),
        request.memberPublicKey);
    auto run = std::make_unique<ProvisionRun>(std::move(request), std::move(onStep));
    // Stored before the host is reached, so the result carries the key payload whether or not the
    // steps succeed.
    run->result.managedKey = key.payload;
    run->owner = co_await host_connection::ownerCredentials(_deps, run->request.hostJson);
    // This needs the owner's credentials, so it cannot join the checks at the top, but it still
    // comes before the connection is opened.
    refuseOwnLogin(user, run->owner);
    run->options = run->owner.toConnectOptions();
    run->options.timeoutMs = timeoutMs;
    run->client = co_await host_connection::connect(_deps, run->options);
    // The runner works on the client and log held by the run. The run lives on the heap, so those
    // objects keep their addresses when its unique_ptr is returned to the caller.
    run->runner = std::make_unique<HostStepRunner>(*run->client, run->request.sudoPassword, run->log, timeoutMs);
    // Built from the run's copy, because the parameter has been moved from by now.
    const linux_provisioning::Grant grant = grantOf(run->request);
    try {
        run->system = co_await host_connection::detectSystem(*run->runner);
        if (run->system == RemoteHostOperatingSystem::Windows) {
            // Asked before the first step that changes the host, so a refusal here leaves nothing
            // to roll back. The macOS branch does the same.
            linux_provisioning::refuseLimitedSudo(grant, QStringLiteral("Windows"));
            // A missing or blank password keeps the owner's connection. The switch comes before
            // the first Windows step, so all the changes are made under one login.
            if (run->request.sudoPassword && !run->request.sudoPassword->trimmed().isEmpty())
                co_await useAdministratorLogin(*run);
            // The retry looks up the options when a transport closes. After a switch to the
            // administrator login it therefore reconnects as the administrator.
            wrapSteps(_deps, run->options, run->client, *run->runner, run->system);
            co_await windows_provisioning::provision(*run->runner, grant, key.publicKey, run->windowsChanges);
            // Logs in as the member with the clear private key, which proves that the key opens
            // the account. The flag is true for Windows and false for Linux and macOS.
            co_await host_connection::verifyManagedLogin(_deps, run->owner, user, key.privateKey, run->log, true, timeoutMs);
            run->result.createdRemoteUser = run->windowsChanges.createdUser();
        } else if (run->system == RemoteHostOperatingSystem::Macos) {
            linux_provisioning::refuseLimitedSudo(grant, QStringLiteral("macOS"));
            wrapSteps(_deps, run->options, run->client, *run->runner, run->system);
            co_await macos_provisioning::createUser(*run->runner, grant, run->macosChanges);
            co_await macos_provisioning::apply(*run->runner, grant, key.publicKey, run->macosChanges);
            co_await macos_provisioning::verifyRemotePolicy(*run->runner, grant);
            std::exception_ptr loginFailed;
            // A co_await is not allowed inside a catch handler, and the diagnosis needs one. The
            // exception is therefore kept and dealt with after the handler has ended.
            try {
                co_await host_connection::verifyManagedLogin(_deps, run->owner, user, key.privateKey, run->log, false, timeoutMs);
            } catch (...) {
                loginFailed = std::current_exception();
            }
            if (loginFailed) {
                try {
                    std::rethrow_exception(loginFailed);
                } catch (const std::exception &failure) {
                    _deps.errors.report(failure, kArea, QStringLiteral("remoteHostUser.verifyManagedKeyLogin.diagnoseMacos"),
                                        provisionContext(run->request, remoteOsName(run->system)));
                }
                // Runs while the host is still in the state that refused the login; the rollback
                // would wipe the traces. Afterwards the original login failure is thrown again, so
                // the diagnosis adds steps without replacing the reason.
                co_await macos_provisioning::diagnoseLogin(*run->runner, grant);
                std::rethrow_exception(loginFailed);
            }
            co_await macos_provisioning::verifySudoPolicy(*run->runner, grant);
            run->result.createdRemoteUser = run->macosChanges.createdUser();
        } else {
            // A host that is none of the three systems stops here, before any change. The rollback
            // then has nothing to do and the run ends as kProvisioningFailed.
            if (run->system != RemoteHostOperatingSystem::Linux)
                throw StateError(FailureKind::HostAccessUnsupportedSystem, QStringLiteral("Unsupported remote host operating system."));
            // The account has to exist before a key or policy can be attached to it. Sudo rights
            // are the last change, so a run that stops earlier has granted none. The checks follow
            // once everything is in place: the policy, then a real login, then sudo.
            co_await linux_provisioning::createUser(*run->runner, grant, run->changes);
            co_await linux_provisioning::installKey(*run->runner, grant, key.publicKey, run->changes);
            co_await linux_provisioning::applyAccountPolicy(*run->runner, grant, run->changes);
            co_await linux_provisioning::applyResourceLimits(*run->runner, grant, run->changes);
            co_await linux_provisioning::applySudoPolicy(*run->runner, grant, run->changes);
            co_await linux_provisioning::verifyRemotePolicy(*run->runner, grant);
            co_await host_connection::verifyManagedLogin(_deps, run->owner, user, key.privateKey, run->log, false, timeoutMs);
            co_await linux_provisioning::verifySudoPolicy(*run->runner, grant);
            run->result.createdRemoteUser = run->changes.createdUser();
        }
        run->result.status = host_access_status::kActive;
    } catch (const std::exception &failure) {
        _deps.errors.report(failure, kArea, provisionOperation(run->system),
                            provisionContext(run->request, remoteOsName(run->system)));
        // The result of a failed run claims no new account. The rollback does not depend on this
        // field; it goes by the change records.
        run->result.createdRemoteUser = false;
        run->result.error = failureMessage(failure);
        run->result.failure = failureOf(failure);
        closeWithFailure(run->log, QStringLiteral("setup failed"), failureMessage(failure));
        // A provisional status that stands until the outcome of the rollback replaces it below.
        run->result.status = host_access_status::kFailedNeedsCleanup;
        run->failedWith = std::current_exception();
    }
    // The rollback awaits remote steps, so it has to run outside the catch handler; the stored
    // exception carries the failure across.
    if (run->failedWith) {
        const bool undone = co_await rollBack(*run);
        // With the host restored the status is kProvisioningFailed, otherwise kFailedNeedsCleanup.
        // A plain failed step also changes its kind, so its message can mention the cleanup; other
        // kinds keep theirs, as they name a more specific reason.
        run->result.status = undone ? host_access_status::kProvisioningFailed : host_access_status::kFailedNeedsCleanup;
        if (!undone && run->result.failure && run->result.failure->kind == FailureKind::HostAccessStepFailed)
            run->result.failure->kind = FailureKind::HostAccessStepFailedNeedsCleanup;
    }
    // Copied after the rollback so that its steps appear in the result too.
    run->result.steps = run->log.steps();
    co_return run;
}

// Returns true when the system's own rollback says the changes were undone, or when there were
// none. It serves two callers: a run that failed, and createAccess after a successful run that the
// cloud refused.
QCoro::Task<bool> RemoteHostUserService::rollBack(ProvisionRun &run)
{
    if (run.system == RemoteHostOperatingSystem::Unsupported)
        co_return true;
    // A transport that went away is reached again once for the rollback: a failure that
    // says so, or a connection that no longer runs a command.
    if (run.failedWith) {
        try {
            std::rethrow_exception(run.failedWith);
        } catch (const std::exception &failure) {
            // Any other failure leaves the flag alone, and the probe below then decides whether
            // the connection still works.
            if (host_connection::isTransportClosed(failure))
                run.reconnect = true;
        }
    }
    // After a run that succeeded there is no failure to judge the transport by, so a trivial
    // command is tried. Exit code 0 keeps the connection; another code, or an exception, asks for
    // a new one.
    if (!run.reconnect) {
        try {
            const RemoteCommandResult alive = co_await run.runner->probe(QStringLiteral("true"));
            run.reconnect = alive.exitCode != 0;
        } catch (const std::exception &) {
            run.reconnect = true;
        }
    }
    if (run.reconnect) {
        // Uses the options of the last connection, which are the administrator's when the run had
        // switched to that login. Without a connection nothing can be undone, and false tells the
        // caller that the host still needs cleaning up.
        const bool back = co_await reconnectRun(_deps, run.options, run.client, *run.runner);
        if (!back)
            co_return false;
    }
    const linux_provisioning::Grant grant = grantOf(run.request);
    if (run.system == RemoteHostOperatingSystem::Windows)
        co_return co_await windows_provisioning::rollBack(*run.runner, grant, run.windowsChanges);
    if (run.system == RemoteHostOperatingSystem::Macos)
        co_return co_await macos_provisioning::rollBack(*run.runner, grant, run.macosChanges);
    co_return co_await linux_provisioning::rollBack(*run.runner, grant, run.changes);
}

// The Windows sequence runs on a second connection that logs in with the administrator
// password given for this run; a saved key would be offered first, so it is left out.
QCoro::Task<> RemoteHostUserService::useAdministratorLogin(ProvisionRun &run)
{
    // The password given for the run is passed in to replace the saved one; the rest comes from
    // the host's own record.
    const SshCredentials admin = co_await host_connection::ownerCredentials(_deps, run.request.hostJson, run.request.sudoPassword);
    SshConnectOptions options = admin.toConnectOptions();
    options.privateKey.reset();
    options.passphrase.reset();
    options.timeoutMs = timeoutMs;
    // Connected before the first client is closed. If the administrator login is refused, the run
    // still has a working connection for its rollback.
    std::unique_ptr<SshClient> second = co_await host_connection::connect(_deps, options);
    run.client->close();
    run.client = std::move(second);
    run.runner->useClient(*run.client);
    // Stored last, once the login has worked, so that a later reconnect or rollback uses the
    // administrator login and not one that failed.
    run.options = options;
}

// Handles all three systems despite its name, as the branch is chosen by detection. Nothing is
// sent to the cloud, and a failed run comes back in the result.
QCoro::Task<RemoteHostProvisionResult> RemoteHostUserService::provisionLinuxAccess(RemoteHostProvisionRequest request,
                                                                                  OnStep onStep)
{
    std::unique_ptr<ProvisionRun> run = co_await runProvisioning(std::move(request), std::move(onStep));
    // The result is copied out because the run, and the connection it closes, end with this
    // method.
    co_return RemoteHostProvisionResult(run->result);
}

// Does the same work on the host as createAccess and returns the body that method would post,
// leaving the posting to the caller. No cloud refusal is seen here, so none is rolled back.
QCoro::Task<QJsonObject> RemoteHostUserService::buildCreatePayload(RemoteHostProvisionRequest request, OnStep onStep)
{
    std::unique_ptr<ProvisionRun> run = co_await runProvisioning(std::move(request), std::move(onStep));
    co_return hostAccessCreatePayload(run->request, run->result);
}

QCoro::Task<QJsonObject> RemoteHostUserService::createAccess(RemoteHostProvisionRequest request, OnStep onStep)
{
    // The ids are read here because the next line moves the request away.
    const QString path = QStringLiteral("/projects/%1/members/%2/hosts").arg(request.teamId).arg(request.memberId);
    std::unique_ptr<ProvisionRun> run = co_await runProvisioning(std::move(request), std::move(onStep));
    const QJsonObject payload = hostAccessCreatePayload(run->request, run->result);
    // The payload is posted whatever the status, so the cloud also learns of a grant whose
    // provisioning failed and of the steps that led there.
    try {
        co_await _deps.api.post(path, payload);
    } catch (const std::exception &failure) {
        _deps.errors.report(failure, kArea, QStringLiteral("remoteHostUser.createAccess"),
                            provisionContext(run->request, remoteOsName(run->system)));
        // Any exception counts as a refusal, a lost network included, since the grant cannot be
        // taken as recorded. The text is kept because the rollback cannot be awaited inside this
        // handler.
        run->cloudRefusal = failureMessage(failure);
    }
    // Nothing on the host may outlive a grant the cloud does not know.
    if (run->cloudRefusal) {
        // Only a run that ended active still has its changes in place. A failed one has already
        // been through its rollback, and a second pass would undo things twice.
        if (run->result.status == host_access_status::kActive) {
            run->log.record(RemoteProvisionStep::failed(QStringLiteral("record access"), *run->cloudRefusal));
            co_await rollBack(*run);
        }
        // Thrown after either kind of run, so a caller that gets a payload back knows the cloud
        // accepted it. The cloud's words are passed on as the detail as well.
        throw StateError(FailureKind::HostAccessGrantNotRecorded,
                         QStringLiteral("The cloud did not record the grant: ") + *run->cloudRefusal, {}, *run->cloudRefusal);
    }
    co_return payload;
}

// One lifecycle operation's connection and steps.
struct RemoteHostUserService::LifecycleRun {
    RemoteStepLog log;
    SshCredentials owner;
    SshConnectOptions options;
    // Declared before the runner for the same reason as in ProvisionRun: the runner works on this
    // client and must be destroyed first.
    std::unique_ptr<SshClient> client;
    std::unique_ptr<HostStepRunner> runner;

    explicit LifecycleRun(OnStep onStep) : log(std::move(onStep)) {}
    ~LifecycleRun()
    {
        if (client)
            client->close();
    }
};

// Throws on any failure and leaves its handling to the caller. The allowed sources are not checked
// here; the operations that write a key block, enableAccess and rotateManagedKey, do that
// themselves beforehand. The request is taken by reference, so the caller must keep it alive while
// it waits.
QCoro::Task<std::unique_ptr<RemoteHostUserService::LifecycleRun>> RemoteHostUserService::openLifecycle(
    const RemoteHostLifecycleRequest &request, OnStep onStep, bool useSavedPassword)
{
    checkGrant(request.remoteUsername, request.sudoLevel, request.limitedSudoCommands);
    auto run = std::make_unique<LifecycleRun>(std::move(onStep));
    run->owner = co_await host_connection::ownerCredentials(_deps, request.hostJson);
    refuseOwnLogin(request.remoteUsername.trimmed(), run->owner);
    std::optional<QString> sudoPassword = request.sudoPassword;
    // A password in the request wins. The owner's saved one steps in when the request has none or
    // an empty one and the caller allows it, which verifyAccess alone does. If both are missing,
    // the runner is given what the request had.
    if ((!sudoPassword || sudoPassword->isEmpty()) && useSavedPassword && run->owner.password && !run->owner.password->isEmpty())
        sudoPassword = run->owner.password;
    run->options = run->owner.toConnectOptions();
    run->options.timeoutMs = timeoutMs;
    run->client = co_await host_connection::connect(_deps, run->options);
    run->runner = std::make_unique<HostStepRunner>(*run->client, sudoPassword, run->log, timeoutMs);
    co_return run;
}

// Throws for an unsupported host, which lets the callers treat whatever is neither Windows nor
// macOS as Linux in their last branch.
QCoro::Task<RemoteHostOperatingSystem> RemoteHostUserService::detectSystem(LifecycleRun &run, bool wrapped)
{
    const RemoteHostOperatingSystem system = co_await host_connection::detectSystem(*run.runner);
    if (system == RemoteHostOperatingSystem::Unsupported)
        throw StateError(FailureKind::HostAccessUnsupportedSystem, QStringLiteral("Unsupported remote host operating system."));
    // Linux steps run without the reconnect even when the caller asks for it. The lambda set here
    // refers to members of the run, which the caller keeps until its last step.
    if (wrapped && system != RemoteHostOperatingSystem::Linux)
        wrapSteps(_deps, run.options, run.client, *run.runner, system);
    co_return system;
}

// Called from catch handlers, so it must stay an ordinary function that awaits nothing.
RemoteHostLifecycleResult RemoteHostUserService::lifecycleFailure(LifecycleRun &run, const std::exception &failure,
                                                                  const QString &operation, const QString &label,
                                                                  const QString &status,
                                                                  const RemoteHostLifecycleRequest &request)
{
    _deps.errors.report(failure, kArea, QStringLiteral("remoteHostUser.") + operation, requestContext(request));
    // Must come before the steps are copied below, or the closing step would be absent from the
    // result.
    closeWithFailure(run.log, label, failureMessage(failure));
    RemoteHostLifecycleResult result;
    result.status = status;
    result.steps = run.log.steps();
    result.error = failureMessage(failure);
    result.failure = failureOf(failure);
    return result;
}

// A bad key, a bad source or a failed connection is thrown. Once the connection is open, a failure
// is returned as kFailedNeedsCleanup with the steps so far; nothing is rolled back, so whatever
// was applied remains.
QCoro::Task<RemoteHostLifecycleResult> RemoteHostUserService::enableAccess(RemoteHostLifecycleRequest request, OnStep onStep)
{
    if (!request.publicKey || request.publicKey->trimmed().isEmpty())
        throw StateError(FailureKind::Unexpected, QStringLiteral("publicKey is required to enable host access."));
    const std::optional<QString> key = host_access_rules::managedPublicKeyLine(*request.publicKey);
    if (!key)
        throw StateError(FailureKind::HostAccessManagedKeyInvalid, QStringLiteral("The grant's managed key is not one ssh-ed25519 line."));
    checkAllowedSources(request.allowedIps);
    std::unique_ptr<LifecycleRun> run = co_await openLifecycle(request, std::move(onStep), false);
    const linux_provisioning::Grant grant = grantOf(request);
    // The shared provisioning functions need these records to write to. They are not read
    // afterwards, because enabling has no rollback.
    LinuxChanges changes;
    WindowsChanges windowsChanges;
    MacosChanges macosChanges;
    std::optional<RemoteHostLifecycleResult> failed;
    try {
        const RemoteHostOperatingSystem system = co_await detectSystem(*run, true);
        if (system == RemoteHostOperatingSystem::Windows) {
            linux_provisioning::refuseLimitedSudo(grant, QStringLiteral("Windows"));
            co_await run->runner->powershell(QStringLiteral("enable Windows user"), windows_account_scripts::enableUser(grant.user));
            co_await windows_provisioning::apply(*run->runner, grant, *key, windowsChanges);
            co_await windows_provisioning::verify(*run->runner, grant);
        } else if (system == RemoteHostOperatingSystem::Macos) {
            linux_provisioning::refuseLimitedSudo(grant, QStringLiteral("macOS"));
            co_await macos_provisioning::apply(*run->runner, grant, *key, macosChanges);
            co_await macos_provisioning::enable(*run->runner, grant);
            co_await macos_provisioning::verifyRemotePolicy(*run->runner, grant);
            co_await macos_provisioning::verifySudoPolicy(*run->runner, grant);
        } else {
            co_await linux_provisioning::installKey(*run->runner, grant, *key, changes);
            co_await linux_provisioning::applyAccountPolicy(*run->runner, grant, changes);
            co_await linux_provisioning::applySudoPolicy(*run->runner, grant, changes);
            co_await linux_provisioning::applyResourceLimits(*run->runner, grant, changes);
            // The account is opened after its key, policies and limits are in place. If one of
            // those steps fails, an expired account stays expired.
            co_await run->runner->root(QStringLiteral("unexpire account"), linux_account_scripts::unexpire(grant.user));
            co_await linux_provisioning::verifyRemotePolicy(*run->runner, grant);
            co_await linux_provisioning::verifySudoPolicy(*run->runner, grant);
        }
    } catch (const std::exception &failure) {
        failed = lifecycleFailure(*run, failure, QStringLiteral("enableAccess"), QStringLiteral("enable_failed"),
                                  host_access_status::kFailedNeedsCleanup, request);
    }
    if (failed)
        co_return *failed;
    co_return lifecycleResult(host_access_status::kActive, run->log.steps());
}

// The key goes first, then the administrator or sudo rights, and the account is closed last. A
// failure midway keeps the removals already made and returns kFailedNeedsCleanup, so the member
// has less access than before, never more.
QCoro::Task<RemoteHostLifecycleResult> RemoteHostUserService::disableAccess(RemoteHostLifecycleRequest request)
{
    std::unique_ptr<LifecycleRun> run = co_await openLifecycle(request, {}, false);
    const QString user = request.remoteUsername.trimmed();
    std::optional<RemoteHostLifecycleResult> failed;
    try {
        // With false, a closed transport is not retried on any system and ends the operation as a
        // failure.
        const RemoteHostOperatingSystem system = co_await detectSystem(*run, false);
        if (system == RemoteHostOperatingSystem::Windows) {
            co_await run->runner->powershell(QStringLiteral("remove Windows authorized key"),
                                             windows_account_scripts::removeKey(user, request.marker));
            co_await run->runner->powershell(QStringLiteral("remove Windows administrator policy"),
                                             windows_account_scripts::administratorPolicy(user, false));
            co_await run->runner->powershell(QStringLiteral("disable Windows user"), windows_account_scripts::disableUser(user));
        } else if (system == RemoteHostOperatingSystem::Macos) {
            co_await macos_provisioning::disable(*run->runner, grantOf(request));
        } else {
            co_await run->runner->root(QStringLiteral("remove authorized key"), linux_account_scripts::removeKey(user, request.marker));
            co_await run->runner->root(QStringLiteral("remove sudo policy"), linux_account_scripts::removeSudoPolicy(user));
            co_await run->runner->root(QStringLiteral("expire account"), linux_account_scripts::disable(user));
        }
    } catch (const std::exception &failure) {
        failed = lifecycleFailure(*run, failure, QStringLiteral("disableAccess"), QStringLiteral("disable_failed"),
                                  host_access_status::kFailedNeedsCleanup, request);
    }
    if (failed)
        co_return *failed;
    co_return lifecycleResult(host_access_status::kDisabled, run->log.steps());
}

// Runs the verification steps without applying anything. A failure therefore gives
// kVerificationFailed and not the cleanup status.
QCoro::Task<RemoteHostLifecycleResult> RemoteHostUserService::verifyAccess(RemoteHostLifecycleRequest request, OnStep onStep)
{
    // The saved password may stand in for sudo here, so a check can run without asking the owner
    // for one.
    std::unique_ptr<LifecycleRun> run = co_await openLifecycle(request, std::move(onStep), true);
    const linux_provisioning::Grant grant = grantOf(request);
    std::optional<RemoteHostLifecycleResult> failed;
    try {
        const RemoteHostOperatingSystem system = co_await detectSystem(*run, true);
        if (system == RemoteHostOperatingSystem::Windows) {
            co_await windows_provisioning::verify(*run->runner, grant);
        } else if (system == RemoteHostOperatingSystem::Macos) {
            co_await macos_provisioning::verifyRemotePolicy(*run->runner, grant);
            co_await macos_provisioning::verifySudoPolicy(*run->runner, grant);
        } else {
            co_await linux_provisioning::verifyRemotePolicy(*run->runner, grant);
            co_await linux_provisioning::verifySudoPolicy(*run->runner, grant);
        }
    } catch (const std::exception &failure) {
        failed = lifecycleFailure(*run, failure, QStringLiteral("verifyAccess"), QStringLiteral("verification failed"),
                                  host_access_status::kVerificationFailed, request);
    }
    if (failed)
        co_return *failed;
    co_return lifecycleResult(host_access_status::kActive, run->log.steps());
}

QCoro::Task<RemoteHostLifecycleResult> RemoteHostUserService::revokeAccess(RemoteHostLifecycleRequest request)
{
    // openLifecycle checks the same again, but there a refusal would be caught and reported as a
    // failed connection that needs cleanup. Checked out here, a bad grant is thrown.
    checkGrant(request.remoteUsername, request.sudoLevel, request.limitedSudoCommands);
    std::unique_ptr<LifecycleRun> run;
    std::optional<RemoteHostLifecycleResult> failed;
    // Unlike in the other lifecycle operations, a failed connection is returned as a result. The
    // access still exists on the host then, and kFailedNeedsCleanup lets the caller keep track of
    // that.
    try {
        run = co_await openLifecycle(request, {}, false);
    } catch (const std::exception &failure) {
        // There is no run, and so no log, when opening failed. This one exists to give the result
        // its single step.
        RemoteStepLog log;
        log.record(RemoteProvisionStep::failed(QStringLiteral("revoke_connect_failed"), failureMessage(failure)));
        _deps.errors.report(failure, kArea, QStringLiteral("remoteHostUser.revokeAccess.connect"), requestContext(request));
        failed = lifecycleFailed(host_access_status::kFailedNeedsCleanup, failureMessage(failure), failureOf(failure));
        failed->steps = log.steps();
    }
    if (failed)
        co_return *failed;
    const QString user = request.remoteUsername.trimmed();
    try {
        const RemoteHostOperatingSystem system = co_await detectSystem(*run, true);
        // An account is deleted only when that was asked for and this grant created it. With
        // deletion asked but createdRemoteUser false, the member's sessions are ended, the account
        // stays, and a closing step says so.
        const bool deleting = request.deleteRemoteUser && request.createdRemoteUser;
        if (system == RemoteHostOperatingSystem::Windows) {
            co_await run->runner->powershell(QStringLiteral("remove Windows authorized key"),
                                             windows_account_scripts::removeKey(user, request.marker));
            co_await run->runner->powershell(QStringLiteral("remove Windows administrator policy"),
                                             windows_account_scripts::administratorPolicy(user, false));
            // Key and administrator rights are already gone at this point, so a member whose
            // session is ended cannot come back in with the managed key.
            const QString last = deleting ? QStringLiteral("delete Windows user") : QStringLiteral("end member sessions");
            QString script = deleting ? windows_account_scripts::deleteUser(user) : windows_account_scripts::endAccess(user);
            co_await run->runner->powershell(last, std::move(script));
        } else if (system == RemoteHostOperatingSystem::Macos) {
            co_await macos_provisioning::revoke(*run->runner, grantOf(request), deleting);
        } else {
            co_await run->runner->root(QStringLiteral("remove authorized key"), linux_account_scripts::removeKey(user, request.marker));
            co_await run->runner->root(QStringLiteral("remove sudo policy"), linux_account_scripts::removeSudoPolicy(user));
            const QString last = deleting ? QStringLiteral("delete remote user") : QStringLiteral("end member sessions");
            // The same order as on Windows: access is withdrawn first, then the account is deleted
            // or its sessions are ended.
            QString script = deleting ? linux_account_scripts::deleteUser(user) : linux_account_scripts::endSessions(user);
            co_await run->runner->root(last, std::move(script));
        }
        // Tells the reader of the steps why the requested deletion did not happen. It is logged as
        // a success because keeping the account is the intended outcome.
        if (request.deleteRemoteUser && !deleting) {
            run->log.record({.label = QStringLiteral("keep remote user"), .command = QString(), .exitCode = 0,
                             .stdout = QStringLiteral("The account was not created by this grant and stays on the host."),
                             .stderr = QString(), .ok = true});
        }
    } catch (const std::exception &failure) {
        failed = lifecycleFailure(*run, failure, QStringLiteral("revokeAccess"), QStringLiteral("revoke_failed"),
                                  host_access_status::kFailedNeedsCleanup, request);
    }
    if (failed)
        co_return *failed;
    co_return lifecycleResult(host_access_status::kRevoked, run->log.steps());
}

// Puts a new key in place of the old one, proves that it opens the account and then records it in
// the cloud. If any of this fails, the old key block is put back, so the key the cloud knows stays
// the one in use.
QCoro::Task<RemoteHostLifecycleResult> RemoteHostUserService::rotateManagedKey(RemoteHostProvisionRequest request, OnStep onStep)
{
    checkGrant(request.remoteUsername, request.sudoLevel, request.limitedSudoCommands);
    checkAllowedSources(request.allowedIps);
    const ManagedKey key = co_await makeManagedKey(
        QStringLiteral("tarvex-%1-%2-%3").arg(request.teamId).arg(request.memberUserId).arg(request.host.id),
        request.memberPublicKey);
    // Carries just what openLifecycle reads. The marker and the allowed sources are not set in it,
    // so the grant below is built from the original request.
    RemoteHostLifecycleRequest lifecycle;
    lifecycle.hostJson = request.hostJson;
    lifecycle.remoteUsername = request.remoteUsername;
    lifecycle.sudoLevel = request.sudoLevel;
    lifecycle.limitedSudoCommands = request.limitedSudoCommands;
    lifecycle.sudoPassword = request.sudoPassword;
    std::unique_ptr<LifecycleRun> run = co_await openLifecycle(lifecycle, std::move(onStep), false);
    const linux_provisioning::Grant grant = grantOf(request);
    LinuxChanges changes;
    WindowsChanges windowsChanges;
    MacosChanges macosChanges;
    // Declared outside the try block because the restore below needs it. While it is Unsupported
    // none of the restore branches applies, which is right as no key has been touched.
    RemoteHostOperatingSystem system = RemoteHostOperatingSystem::Unsupported;
    std::optional<RemoteHostLifecycleResult> failed;
    try {
        system = co_await detectSystem(*run, true);
        if (system == RemoteHostOperatingSystem::Windows) {
            linux_provisioning::refuseLimitedSudo(grant, QStringLiteral("Windows"));
            co_await windows_provisioning::apply(*run->runner, grant, key.publicKey, windowsChanges);
            co_await windows_provisioning::verify(*run->runner, grant);
            co_await host_connection::verifyManagedLogin(_deps, run->owner, grant.user, key.privateKey, run->log, true, timeoutMs);
        } else if (system == RemoteHostOperatingSystem::Macos) {
            linux_provisioning::refuseLimitedSudo(grant, QStringLiteral("macOS"));
            co_await macos_provisioning::apply(*run->runner, grant, key.publicKey, macosChanges, false);
            co_await macos_provisioning::verifyRemotePolicy(*run->runner, grant);
            co_await host_connection::verifyManagedLogin(_deps, run->owner, grant.user, key.privateKey, run->log, false, timeoutMs);
            co_await macos_provisioning::verifySudoPolicy(*run->runner, grant);
        } else {
            // Installing the key notes the previous block in changes.keyBlock. Resource limits and
            // the sudo policy are not written again, though the sudo policy is still verified at
            // the end.
            co_await linux_provisioning::installKey(*run->runner, grant, key.publicKey, changes);
            co_await linux_provisioning::applyAccountPolicy(*run->runner, grant, changes);
            co_await linux_provisioning::verifyRemotePolicy(*run->runner, grant);
            // The login with the new key is proven before the cloud hears of it, so a key that
            // does not open the account is never recorded.
            co_await host_connection::verifyManagedLogin(_deps, run->owner, grant.user, key.privateKey, run->log, false, timeoutMs);
            co_await linux_provisioning::verifySudoPolicy(*run->runner, grant);
        }
    } catch (const std::exception &failure) {
        _deps.errors.report(failure, kArea, QStringLiteral("remoteHostUser.rotateManagedKey"), provisionContext(request, QString()));
        closeWithFailure(run->log, QStringLiteral("rotate key failed"), failureMessage(failure));
        failed = lifecycleFailed(host_access_status::kVerificationFailed, failureMessage(failure), failureOf(failure));
    }
    // The cloud's key must keep opening the account: the new one is recorded, or the old
    // block goes back.
    if (!failed && request.accessId) {
        const QString path = QStringLiteral("/projects/host-access/%1/rotate-key").arg(*request.accessId);
        const QJsonObject body{{QStringLiteral("managed_key"), key.payload},
                               {QStringLiteral("provisioning_steps"), lifecycleResult(QString(), run->log.steps()).stepsJson()}};
        std::optional<QString> refusal;
        // One retry with the same body, hence the same key. The refusal is cleared before each
        // attempt: if the first fails and the second succeeds, it ends empty and the rotation
        // stands; if both fail, the second's words are kept.
        for (int attempt = 0; attempt < 2; ++attempt) {
            refusal.reset();
            try {
                co_await _deps.api.post(path, body);
            } catch (const std::exception &error) {
                refusal = failureMessage(error);
            }
            if (!refusal)
                break;
        }
        if (refusal) {
            run->log.record(RemoteProvisionStep::failed(QStringLiteral("record new key"), *refusal));
            failed = lifecycleFailed(host_access_status::kVerificationFailed, *refusal,
                                     RemoteHostFailure{FailureKind::HostAccessKeyNotRecorded, {}, *refusal});
        }
    }
    // Reached by failures on the host and by a refusal of the cloud alike. A block is restored
    // only if the steps got far enough to note the previous one; otherwise there is nothing to put
    // back.
    if (failed) {
        if (system == RemoteHostOperatingSystem::Windows && windowsChanges.keyBlock)
            co_await windows_provisioning::restoreKeyBlock(*run->runner, grant, *windowsChanges.keyBlock);
        if (system == RemoteHostOperatingSystem::Macos && macosChanges.keyBlock)
            co_await macos_provisioning::restoreKeyBlock(*run->runner, grant, *macosChanges.keyBlock);
        if (system == RemoteHostOperatingSystem::Linux && changes.keyBlock)
            co_await run->runner->undo(QStringLiteral("restore previous managed key"),
                                       linux_account_scripts::restoreKeyBlock(grant.user, grant.marker, *changes.keyBlock));
        // Taken after the restore, so the caller sees whether the old key went back.
        failed->steps = run->log.steps();
        co_return *failed;
    }
    co_return lifecycleResult(host_access_status::kActive, run->log.steps(), key.payload);
}

// Connecting is the whole test: a host that cannot be reached or a login that is refused throws,
// and no command is run.
QCoro::Task<> RemoteHostUserService::verifyExistingAccess(QJsonObject hostJson)
{
    const SshCredentials owner = co_await host_connection::ownerCredentials(_deps, std::move(hostJson));
    SshConnectOptions options = owner.toConnectOptions();
    options.timeoutMs = timeoutMs;
    std::unique_ptr<SshClient> client = co_await host_connection::connect(_deps, options);
    client->close();
}

// Seals the owner's own login for the member and records it as a grant. The host is neither
// contacted nor changed, so a refusal by the cloud leaves nothing to undo.
QCoro::Task<QJsonObject> RemoteHostUserService::shareExistingAccess(ExistingHostAccessShareRequest request)
{
    const SshCredentials owner = co_await host_connection::ownerCredentials(_deps, request.hostJson);
    // Empty text counts as missing. A passphrase alone is not enough, since it opens nothing
    // without its key.
    const bool password = owner.password && !owner.password->isEmpty();
    const bool privateKey = owner.privateKey && !owner.privateKey->isEmpty();
    if (!password && !privateKey)
        throw StateError(FailureKind::RdNoSavedAccountToShare,
                         QStringLiteral("The selected host does not have saved authentication to share."), {QStringLiteral("SSH")});
    if (request.memberPublicKey.trimmed().isEmpty())
        throw StateError(FailureKind::GrantMemberHasNoVault, QStringLiteral("The member has not set up a vault yet."));
    // A missing value becomes a JSON null rather than empty text, so the member's side can tell
    // "none saved" from "saved but empty".
    const auto orNull = [](const std::optional<QString> &text) { return text ? QJsonValue(*text) : QJsonValue(); };
    const SodiumCryptoService *crypto = co_await _deps.vault.crypto.get();
    const EncryptedHostCredentials sealed = crypto->encryptHostCredentials(
        {{QStringLiteral("password"), orNull(owner.password)},
         {QStringLiteral("privateKey"), orNull(owner.privateKey)},
         {QStringLiteral("passphrase"), orNull(owner.passphrase)}},
        request.memberPublicKey);
    // No remote step takes place, so this entry is written by hand to give the grant a step list
    // like those of managed accounts.
    const RemoteProvisionStep shared{.label = QStringLiteral("share existing host account"),
                                     .command = QStringLiteral("encrypted credential sharing"),
                                     .exitCode = 0,
                                     .stdout = QStringLiteral("Existing host authentication encrypted for the member."),
                                     .stderr = QString(),
                                     .ok = true};
    // Marked as neither managed nor created here, with no sudo of its own: what the member may do
    // follows from the shared login. The status is active at once because there is nothing to
    // provision. A host without a saved user name is recorded as "root".
    const QJsonObject body{{QStringLiteral("host_id"), request.host.id},
                           {QStringLiteral("remote_username"), owner.username.value_or(QStringLiteral("root"))},
                           {QStringLiteral("role"), QStringLiteral("developer")},
                           {QStringLiteral("sudo_level"), sudo_level::kNone},
                           {QStringLiteral("passwordless_sudo"), false},
                           {QStringLiteral("capabilities"), request.capabilities.toJson()},
                           {QStringLiteral("managed_account"), false},
                           {QStringLiteral("shared_credential"), QJsonObject{{QStringLiteral("encrypted_blob"), sealed.encryptedBlob},
                                                                             {QStringLiteral("nonce"), sealed.nonce},
                                                                             {QStringLiteral("encrypted_key"), sealed.encryptedHostKey}}},
                           {QStringLiteral("status"), host_access_status::kActive},
                           {QStringLiteral("provisioning_status"), host_access_status::kActive},
                           {QStringLiteral("provisioning_steps"), QJsonArray{shared.toJson()}},
                           {QStringLiteral("created_remote_user"), false}};
    co_await _deps.api.post(QStringLiteral("/projects/%1/members/%2/hosts").arg(request.teamId).arg(request.memberId), body);
    co_return body;
}

// Three outcomes: the saved password, no value when the host logs in with a key alone, and an
// exception when it has neither. Callers can thus tell "no password to offer" from "no way to log
// in".
QCoro::Task<std::optional<QString>> RemoteHostUserService::savedPasswordForHost(QJsonObject hostJson)
{
    const SshCredentials owner = co_await host_connection::ownerCredentials(_deps, std::move(hostJson));
    if (owner.password && !owner.password->isEmpty())
        co_return owner.password;
    if (owner.privateKey && !owner.privateKey->isEmpty())
        co_return std::nullopt;
    throw StateError(FailureKind::RdSavedAuthenticationMissing, QStringLiteral("Saved host authentication is missing."),
                     {QStringLiteral("SSH")});
}

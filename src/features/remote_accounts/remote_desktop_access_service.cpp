/*
 * Gives project members remote desktop access on RDP or VNC hosts and looks after it: makes
 * managed accounts over the administrator's SSH session, shares a login that already exists, and
 * changes, removes or tests access later. Making an account runs as a chain: script on the host,
 * service check, sealing of the new credentials for the member, then registration with the API; a
 * failure after the script leads to a rollback driven by the script's own output. Bad input is
 * thrown to the caller before a session is opened, while failures during a provisioning or
 * lifecycle run come back in the result with the steps recorded so far. Sharing and testing an
 * existing login start from credentials decrypted with the vault key pair, so the vault must be
 * unlocked for them.
 */
#include "features/remote_accounts/remote_desktop_access_service.h"

#include "cloud/api_service.h"
#include "core/errors.h"
#include "core/failure_kind.h"
#include "features/remote_accounts/managed_account_scripts.h"
#include "features/remote_accounts/managed_desktop_password.h"
#include "features/remote_accounts/permission_policy.h"
#include "features/remote_accounts/provisioning_session.h"
#include "features/remote_desktop/viewer_search.h"
#include "features/remote_desktop/vnc_handshake_check.h"
#include "remote_exec/powershell_text.h"
#include "remote_exec/managed_account_names.h"
#include "remote_exec/remote_username.h"
#include "remote_exec/sudo_script.h"
#include "ssh/ssh_client.h"
#include "vault/sodium_crypto_provider.h"
#include "vault/sodium_crypto_service.h"
#include "vault/vault_notifier.h"

#include <QJsonArray>
#include <qcoro/qcorotimer.h>

namespace {

// The complete set that manage() accepts. The word goes on into the lifecycle scripts and step
// labels, so it is matched against this list, case included, before anything else happens. A new
// action also needs a decision in manage() about the closing port check and the status it maps to.
const QStringList kLifecycleActions{QStringLiteral("verify"), QStringLiteral("update"), QStringLiteral("enable"),
                                    QStringLiteral("disable"), QStringLiteral("revoke")};

// Reads one decrypted credential as text whatever JSON type it was saved with: the number 5900
// gives "5900" and the boolean true gives "true". A missing key, null, array or object gives an
// empty string, so callers test for emptiness and not for presence.
QString savedText(const QJsonObject &credentials, const char *key)
{
    const QJsonValue value = credentials.value(QLatin1String(key));
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(value.toDouble());
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

// The failure text of a run: the error's message without a leading "Bad state: ".
QString failureTextOf(const std::exception &failure)
{
    // The prefix is 11 characters long, counting its trailing space, so "Bad state: Vault is
    // locked." becomes "Vault is locked.". Keep the count and the literal in step.
    QString text = errorMessage(failure);
    if (text.startsWith(QLatin1String("Bad state: ")))
        text.remove(0, 11);
    return text;
}

// Keeps the order of the run, because the list is stored with the access record as its history.
QJsonArray stepsJson(const QList<RemoteProvisionStep> &steps)
{
    QJsonArray array;
    for (const RemoteProvisionStep &step : steps)
        array.append(step.toJson());
    return array;
}

// Names a managed account may never take, whatever the host holds.
void refuseTakeover(const QString &user, const RemoteDesktopHost &host, const QString &protocol)
{
    // The name goes straight into the account scripts, so a match would turn them on the very
    // account the session signs in with. Case and outer blanks of the host's name are ignored: a
    // managed "Admin" is refused when the host is saved with " admin ". The managed name is not
    // trimmed here; both callers pass it trimmed.
    if (user.compare(host.username.value_or(QString()).trimmed(), Qt::CaseInsensitive) == 0)
        throw StateError(FailureKind::RdManagedUserIsAdministrator,
                         QStringLiteral("The managed ") + protocol
                             + QStringLiteral(" username must be different from the SSH provisioning administrator."),
                         {protocol});
    // Applies to names refused on their own account, whichever host is chosen; the refusal carries
    // the exception to throw.
    if (auto refused = managed_account_names::refusal(user))
        throw refused->failure();
}

} // namespace

RemoteDesktopAccessService::RemoteDesktopAccessService(VaultAccess vault, ApiService &api, KnownHostsService &knownHosts,
                                                       RdpCertificatePins &pins)
    : _vault(vault), _api(api), _knownHosts(knownHosts), _pins(pins)
{
}

// Decrypts the login stored with the host. All three sealed parts are needed together, so one
// missing part is reported as missing authentication before the vault is looked at.
QCoro::Task<QJsonObject> RemoteDesktopAccessService::savedCredentials(const RemoteDesktopHost &host)
{
    // An empty string counts as missing, just like an unset optional.
    const auto present = [](const std::optional<QString> &value) { return value && !value->isEmpty(); };
    if (!present(host.encryptedBlob) || !present(host.nonce) || !present(host.encryptedHostKey))
        throw StateError(FailureKind::RdSavedAuthenticationMissing,
                         QStringLiteral("Saved ") + host.protocolLabel() + QStringLiteral(" authentication is missing."),
                         {host.protocolLabel()});
    // Holding the shared pointer keeps the key pair alive across the await below, even if the
    // vault state lets go of it in the meantime.
    const std::shared_ptr<const VaultKeyPair> keyPair = _vault.vault.state().keyPair;
    if (!keyPair)
        throw StateError(FailureKind::UnlockVaultForSavedLogin, QStringLiteral("Vault is locked."));
    SodiumCryptoService *crypto = co_await _vault.crypto.get();
    co_return crypto->decryptHostCredentials(*host.encryptedBlob, *host.encryptedHostKey, *host.nonce, *keyPair);
}

// Finds the password for the administrator's SSH login. The host is taken by value so that it
// lives in the coroutine frame while decryption is awaited.
QCoro::Task<QString> RemoteDesktopAccessService::savedAdminPassword(RemoteDesktopHost host)
{
    const QJsonObject credentials = co_await savedCredentials(host);
    // The presence of "sshPassword" decides, not its content. With an empty "sshPassword" and a
    // filled "password" the result is empty and the call fails below; "password" is used only when
    // the other key is absent.
    const QString password = credentials.contains(QStringLiteral("sshPassword")) ? savedText(credentials, "sshPassword")
                                                                                 : savedText(credentials, "password");
    if (password.isEmpty())
        throw StateError(FailureKind::RdSavedPasswordMissing,
                         QStringLiteral("Saved ") + host.protocolLabel() + QStringLiteral(" password is missing."),
                         {host.protocolLabel()});
    co_return password;
}

// Makes a managed account and registers it for the member. Up to the takeover check, errors are
// thrown and the host is untouched. From the try block on, a failure is turned into a
// "provisioning_failed" result with its steps, so callers must handle both forms.
QCoro::Task<RemoteDesktopProvisionResult> RemoteDesktopAccessService::provision(RemoteDesktopProvisionRequest request,
                                                                                OnStep onStep)
{
    // Refers into the by-value request, which lives in the coroutine frame, so the reference stays
    // valid across every suspension below.
    const RemoteDesktopHost &host = request.host;
    const QString protocol = host.protocolLabel();
    if (const auto refused = validateRemoteUsername(request.remoteUsername))
        throw refused->failure();
    // Trimmed inside the request itself, because the account script, the VNC check, the sealed
    // credentials, the API body and the rollback all read the name from there and must agree on
    // it.
    request.remoteUsername = request.remoteUsername.trimmed();
    if (host.username.value_or(QString()).trimmed().isEmpty())
        throw StateError(FailureKind::RdHostNeedsAdminUser,
                         QStringLiteral("The selected ") + protocol + QStringLiteral(" host needs an owner username for SSH provisioning."),
                         {protocol});
    if (request.adminPassword.isEmpty())
        throw StateError(FailureKind::RdAdminPasswordRequired, QStringLiteral("Administrator or sudo password is required."));
    refuseTakeover(request.remoteUsername, host, protocol);

    // One password serves the whole run: it is set on the host, tried against a VNC service and
    // then sealed for the member.
    QString password = generateManagedRemoteDesktopPassword();
    RemoteStepLog log(std::move(onStep));
    std::unique_ptr<SshClient> client;
    // Declared outside the try block because the rollback needs it to choose its script.
    QString system;
    // The account script's output once it succeeded: its markers say what the run changed.
    QString changed;
    // Stays false while a failure can still come from sign-in, detection or prepareAccount(),
    // where no script output is held to roll back from.
    bool scriptRan = false;
    // Carries the error out of the handler: C++ forbids co_await inside a catch block, and the
    // rollback has to be awaited. An empty text means the run succeeded.
    QString failure;
    try {
        client = co_await provisioning_session::open(host, request.adminPassword, _knownHosts, log, sshPort, timeoutMs);
        system = co_await provisioning_session::detectOs(*client);
        const bool supported = system != QLatin1String("unsupported");
        // Recorded for both outcomes and before the throw below, so an unsupported system shows up
        // as a failed step with exit code 1.
        log.record({.label = QStringLiteral("detect remote operating system"),
                    .command = QStringLiteral("remote OS detection"),
                    .exitCode = supported ? 0 : 1,
                    .stdout = supported ? QStringLiteral("Detected ") + provisioning_session::displayName(system) + QLatin1Char('.')
                                        : QString(),
                    .stderr = supported ? QString() : QStringLiteral("Unsupported remote host operating system."),
                    .ok = supported});
        if (!supported)
            throw StateError(FailureKind::HostAccessUnsupportedSystem, QStringLiteral("Unsupported remote host operating system."));
        // Unsupported pairs of system, protocol and privilege are thrown from here before an
        // account script is sent, and then no rollback takes place.
        co_await prepareAccount(*client, request, system, password, log, changed);
        // From this line on the host holds changes that a later failure has to undo.
        scriptRan = true;
        log.record({.label = QStringLiteral("apply managed permission policy"),
                    .command = QStringLiteral("managed account and client policy"),
                    .exitCode = 0,
                    .stdout = managedPermissionPolicy(request.permissions, host.isRdp(), system, request.serverPrivilege),
                    .stderr = QString(),
                    .ok = true});
        // Must come before sealing and registration, so that the member is not given an active
        // record for a service that does not answer.
        co_await checkService(request, system, password);
        const int port = provisioning_session::desktopPort(host);
        log.record({.label = QStringLiteral("verify ") + protocol + QStringLiteral(" service"),
                    .command = host.hostname + QLatin1Char(':') + QString::number(port),
                    .exitCode = 0,
                    .stdout = host.isVnc() ? QStringLiteral("Managed VNC credentials authenticated after provisioning.")
                                           : QStringLiteral("RDP port answered after provisioning."),
                    .stderr = QString(),
                    .ok = true});
        SodiumCryptoService *crypto = co_await _vault.crypto.get();
        // On Windows the domain "." stands for the local machine, which is where the account was
        // made. Elsewhere the host's saved domain is passed on, or an empty text when there is
        // none.
        const QJsonObject secrets{{QStringLiteral("username"), request.remoteUsername},
                                  {QStringLiteral("password"), password},
                                  {QStringLiteral("domain"), system == QLatin1String("windows")
                                                                 ? QStringLiteral(".")
                                                                 : host.domain.value_or(QString())}};
        // Sealed with the member's public key and not the administrator's, so the member can open
        // the credentials from their own vault.
        const EncryptedHostCredentials sealed = crypto->encryptHostCredentials(secrets, request.memberPublicKey);
        // Built once the service step is in the log, so the stored steps run from sign-in to that
        // check. The registration call is not among them.
        const QJsonObject body{
            {QStringLiteral("remote_desktop_host_id"), host.id},
            {QStringLiteral("protocol"), host.protocol},
            {QStringLiteral("remote_username"), request.remoteUsername},
            {QStringLiteral("role"), request.role},
            {QStringLiteral("server_privilege"), request.serverPrivilege},
            {QStringLiteral("permissions"), request.permissions},
            {QStringLiteral("managed_account"), true},
            {QStringLiteral("encrypted_blob"), sealed.encryptedBlob},
            {QStringLiteral("nonce"), sealed.nonce},
            {QStringLiteral("encrypted_key"), sealed.encryptedHostKey},
            {QStringLiteral("status"), QStringLiteral("active")},
            {QStringLiteral("provisioning_steps"), stepsJson(log.steps())},
        };
        // Last in the try block on purpose: if it throws, the rollback below takes the host
        // changes back, and no account is left behind without its record.
        co_await _api.post(QStringLiteral("/projects/") + QString::number(request.projectId) + QStringLiteral("/members/")
                               + QString::number(request.memberId) + QStringLiteral("/remote-desktop"),
                           body);
    } catch (const std::exception &error) {
        failure = failureTextOf(error);
    }
    // Done on both paths, as nothing further needs the new password; the rollback works from the
    // user name, the administrator password and the script output.
    password.fill(QLatin1Char(' '));
    if (failure.isEmpty()) {
        client.reset();
        co_return RemoteDesktopProvisionResult{QStringLiteral("active"), log.steps(), std::nullopt};
    }
    // The rollback runs while the session is still open, so the client may not be reset before it.
    if (client && scriptRan)
        co_await rollBack(*client, request, system, changed, log);
    // Recorded after the rollback so that the reason for the failed run is the last step. Rollback
    // trouble gets a step of its own and does not replace this text.
    log.recordFailure(QStringLiteral("provision ") + protocol + QStringLiteral(" access"), failure);
    client.reset();
    co_return RemoteDesktopProvisionResult{QStringLiteral("provisioning_failed"), log.steps(), failure};
}

// Chooses the account script by system and runs it with the new password. Windows takes RDP only,
// macOS takes VNC only, and Linux takes either. Sets `changed` to the script's output, which
// rollBack() later searches for markers; it stays as passed in when an exception comes first.
QCoro::Task<> RemoteDesktopAccessService::prepareAccount(SshClient &client, const RemoteDesktopProvisionRequest &request,
                                                         const QString &system, const QString &password, RemoteStepLog &log,
                                                         QString &changed)
{
    const RemoteDesktopHost &host = request.host;
    const QString user = request.remoteUsername;
    const QString privilege = request.serverPrivilege;
    if (system == QLatin1String("windows")) {
        if (host.isVnc())
            throw StateError(FailureKind::RdWindowsVncProvisioningUnsupported, QStringLiteral("Generic Windows VNC provisioning is not supported safely."));
        // Windows accounts are either standard or local administrator, so
        // "limited_passwordless_sudo" has no counterpart and is refused instead of being rounded
        // up or down.
        if (privilege != QLatin1String("none") && privilege != QLatin1String("passwordless_sudo"))
            throw StateError(FailureKind::RdWindowsPrivilegeUnsupported,
                             QStringLiteral("Windows RDP supports Standard user or Local administrator privilege."));
        // A step of its own ahead of the creating script, so the log shows the requirement check
        // apart from the account change.
        co_await log.required(client, QStringLiteral("validate Windows RDP and SSH requirements"),
                              powershell_text::command(managed_account_scripts::windowsValidation()));
        // Only the JSON boolean true grants this. A missing key, the text "true" or the number 1
        // all leave password changes off.
        const bool mayChange = request.permissions.value(QStringLiteral("allow_password_change")) == QJsonValue(true);
        const QString script = managed_account_scripts::windowsProvision(user, mayChange, privilege != QLatin1String("none"));
        // The password travels as the command's input, closed by a newline, and is not part of the
        // script text.
        const RemoteCommandResult result = co_await log.required(client, QStringLiteral("create Windows RDP user and policy"),
                                                                 powershell_text::command(script), password.toUtf8() + '\n');
        changed = result.stdout;
        co_return;
    }
    if (system == QLatin1String("macos")) {
        if (host.isRdp())
            throw StateError(FailureKind::RdMacosRdpProvisioningUnsupported, QStringLiteral("Managed RDP provisioning is not supported on macOS."));
        // Membership of admin is full root; nothing narrower exists there.
        if (privilege == QLatin1String("limited_passwordless_sudo"))
            throw StateError(FailureKind::RdMacPrivilegeUnsupported, QStringLiteral("macOS VNC supports Standard user or Administrator privilege."));
        const QString adminUser = host.username.value_or(QString()).trimmed();
        // The administrator password is passed twice: once to become root and once among the
        // script's secrets, after the new account's password. Keep that order in the list.
        const SudoScript script = SudoScript::asRoot(
            managed_account_scripts::macosProvision(user, adminUser, privilege != QLatin1String("none")), request.adminPassword,
            {password, request.adminPassword});
        const RemoteCommandResult result = co_await log.required(
            client, QStringLiteral("prepare macOS VNC user and Screen Sharing policy"), script.command, script.input);
        changed = result.stdout;
        co_return;
    }
    // The privilege name goes through unchanged because Linux supports all three levels, while the
    // other two systems get a plain administrator flag. The new password is the single secret
    // here.
    const SudoScript script = SudoScript::asRoot(managed_account_scripts::linuxProvision(user, host.isVnc(), privilege),
                                                 request.adminPassword, {password});
    const RemoteCommandResult result = co_await log.required(
        client, QStringLiteral("create Linux ") + host.protocolLabel() + QStringLiteral(" user and policy"), script.command,
        script.input);
    changed = result.stdout;
}

// Confirms the service after the account script. For RDP it only asks whether the port answers the
// protocol; for VNC it signs in with the new password, which also proves the account. Failure is
// thrown and leads provision() to its rollback.
QCoro::Task<> RemoteDesktopAccessService::checkService(const RemoteDesktopProvisionRequest &request, const QString &system,
                                                       const QString &password)
{
    const RemoteDesktopHost &host = request.host;
    if (host.isRdp()) {
        co_await provisioning_session::verifyProtocolPort(host, timeoutMs);
        co_return;
    }
    // On macOS the host's saved security setting is passed over and the handshake chooses for
    // itself; elsewhere the saved setting counts, with "auto" as the fallback.
    const QString security = system == QLatin1String("macos") ? QStringLiteral("auto") : host.security.value_or(QStringLiteral("auto"));
    // Up to four tries with three pauses between them. If tries 1 to 3 fail, each is followed by a
    // wait; a failing fourth throws at once with the message of that last check.
    for (int attempt = 1;; ++attempt) {
        const RemoteDesktopTestCheck check = co_await vnc_handshake_check::run(
            host.hostname, provisioning_session::desktopPort(host), password, security, request.remoteUsername, timeoutMs);
        if (check.ok)
            co_return;
        if (attempt == 4)
            throw StateError(FailureKind::RdVncRefusedNewAccount, check.message, {}, check.message);
        co_await QCoro::sleepFor(std::chrono::milliseconds(vncRetryDelayMs));
    }
}

// Undoes what the account script reported. Errors from building or running the rollback command
// become log steps and are not thrown, so the failure that caused the rollback remains the result
// of the run.
QCoro::Task<> RemoteDesktopAccessService::rollBack(SshClient &client, const RemoteDesktopProvisionRequest &request,
                                                   const QString &system, const QString &changed, RemoteStepLog &log)
{
    const QString user = request.remoteUsername;
    // Tells an account made by this run from one that was there before. The Windows script gets
    // this flag, while the macOS and Linux scripts get the whole output and read it themselves.
    const bool created = changed.contains(managed_account_scripts::kCreatedMarker)
                         || changed.contains(QLatin1String("TARVEX_VNC_USER_CREATED=true"));
    QString label = QStringLiteral("roll back managed account changes");
    QString command;
    QByteArray input;
    try {
        if (system == QLatin1String("windows")) {
            if (created)
                label = QStringLiteral("roll back newly created Windows RDP user");
            command = powershell_text::command(managed_account_scripts::windowsRollback(user, created));
        } else {
            const QString script = system == QLatin1String("macos")
                                       ? managed_account_scripts::macosRollback(
                                             user, request.host.username.value_or(QString()).trimmed(), changed)
                                       : managed_account_scripts::linuxRollback(user, changed);
            // As in the lifecycle scripts, only macOS receives the administrator password as a
            // secret in addition to its use for becoming root.
            const QStringList secrets = system == QLatin1String("macos") ? QStringList{request.adminPassword} : QStringList{};
            const SudoScript sudo = SudoScript::asRoot(script, request.adminPassword, secrets);
            command = sudo.command;
            input = sudo.input;
        }
    } catch (const std::exception &error) {
        // Without a command there is nothing to send, so the attempt ends with a failed step.
        log.recordFailure(label, failureTextOf(error));
        co_return;
    }
    QString failure;
    try {
        // Run directly and not as a required step: a non-zero exit code is recorded with its
        // output as a failed step, and the caller carries on.
        const RemoteCommandResult result = co_await remote_command::run(client, command, input);
        log.record({.label = label, .command = QStringLiteral("managed SSH rollback command"), .exitCode = result.exitCode,
                    .stdout = result.stdout, .stderr = result.stderr, .ok = result.exitCode == 0});
    } catch (const std::exception &error) {
        failure = failureTextOf(error);
    }
    if (!failure.isEmpty())
        log.recordFailure(label, failure);
}

// Passes on the host's own saved login, with no SSH session and no change on the host. There is no
// result object: a missing login, a locked vault or an API error is thrown to the caller.
QCoro::Task<> RemoteDesktopAccessService::shareExistingAccess(ExistingRemoteDesktopShareRequest request)
{
    const RemoteDesktopHost &host = request.host;
    const QJsonObject saved = co_await savedCredentials(host);
    // The name saved with the credentials wins; the host's name is used when that one is missing
    // or blank. A password has no such fallback.
    QString username = savedText(saved, "username").trimmed();
    if (username.isEmpty())
        username = host.username.value_or(QString()).trimmed();
    const QString password = savedText(saved, "password");
    if (username.isEmpty() || password.isEmpty())
        throw StateError(FailureKind::RdNoSavedAccountToShare,
                         QStringLiteral("The selected ") + host.protocolLabel()
                             + QStringLiteral(" host does not have saved account authentication to share."),
                         {host.protocolLabel()});
    QJsonObject shared;
    // A fixed list and not a copy of the whole object, so other saved entries, such as
    // "sshPassword", do not reach the member. Keys that are absent stay absent, and values keep
    // their JSON type.
    for (const char *key : {"username", "password", "domain"}) {
        if (saved.contains(QLatin1String(key)))
            shared.insert(QLatin1String(key), saved.value(QLatin1String(key)));
    }
    SodiumCryptoService *crypto = co_await _vault.crypto.get();
    const EncryptedHostCredentials sealed = crypto->encryptHostCredentials(shared, request.memberPublicKey);
    const bool rdp = host.isRdp();
    // Built by hand because no step log exists here; it gives the record a history in the same
    // form as a provisioned one.
    const RemoteProvisionStep step{QStringLiteral("share existing remote desktop account"),
                                   QStringLiteral("encrypted credential sharing"), 0,
                                   QStringLiteral("Existing remote desktop authentication encrypted for the member."), QString(),
                                   true};
    // Role, privilege and permissions are fixed, since no account policy is applied on the host.
    // Audio and multiple monitors are granted for RDP only. "managed_account" is false to mark
    // that the account was not made by provision().
    const QJsonObject body{
        {QStringLiteral("remote_desktop_host_id"), host.id},
        {QStringLiteral("protocol"), host.protocol},
        {QStringLiteral("remote_username"), username},
        {QStringLiteral("role"), QStringLiteral("developer")},
        {QStringLiteral("server_privilege"), QStringLiteral("none")},
        {QStringLiteral("permissions"), QJsonObject{{QStringLiteral("allow_clipboard"), true},
                                                    {QStringLiteral("allow_audio"), rdp},
                                                    {QStringLiteral("allow_multiple_monitors"), rdp},
                                                    {QStringLiteral("view_only"), false}}},
        {QStringLiteral("managed_account"), false},
        {QStringLiteral("encrypted_blob"), sealed.encryptedBlob},
        {QStringLiteral("nonce"), sealed.nonce},
        {QStringLiteral("encrypted_key"), sealed.encryptedHostKey},
        {QStringLiteral("status"), QStringLiteral("active")},
        {QStringLiteral("provisioning_steps"), QJsonArray{step.toJson()}},
    };
    co_await _api.post(QStringLiteral("/projects/") + QString::number(request.projectId) + QStringLiteral("/members/")
                           + QString::number(request.memberId) + QStringLiteral("/remote-desktop"),
                       body);
}

// Runs one lifecycle action on a managed account. Invalid arguments are thrown before the session
// opens; later failures return "verification_failed" whichever action was asked for, so a failed
// "disable" does not report "disabled". There is no rollback here: what the script did before a
// failure stays on the host.
QCoro::Task<RemoteDesktopProvisionResult> RemoteDesktopAccessService::manage(RemoteDesktopLifecycleRequest request,
                                                                             QString action, OnStep onStep)
{
    if (!kLifecycleActions.contains(action))
        throw StateError(FailureKind::Unexpected, QStringLiteral("Invalid argument (action): Unsupported lifecycle action: ") + action);
    const RemoteDesktopHost &host = request.host;
    const QString adminUser = host.username.value_or(QString()).trimmed();
    if (adminUser.isEmpty() || request.adminPassword.isEmpty())
        throw StateError(FailureKind::RdAdminLoginRequired, QStringLiteral("SSH administrator username and password are required."));
    if (const auto refused = validateRemoteUsername(request.remoteUsername))
        throw refused->failure();
    const QString user = request.remoteUsername.trimmed();
    const QString protocol = host.protocolLabel();
    // Repeated here although provision() checks it too, because the request carries its own user
    // name, and "disable" or "revoke" on the administrator would hit the login in use.
    refuseTakeover(user, host, protocol);

    RemoteStepLog log(std::move(onStep));
    std::unique_ptr<SshClient> client;
    QString failure;
    try {
        client = co_await provisioning_session::open(host, request.adminPassword, _knownHosts, log, sshPort, timeoutMs);
        const QString system = co_await provisioning_session::detectOs(*client);
        if (system == QLatin1String("unsupported"))
            throw StateError(FailureKind::HostAccessUnsupportedSystem, QStringLiteral("Unsupported remote host operating system."));
        const QString name = provisioning_session::displayName(system);
        log.record({.label = QStringLiteral("detect remote OS"), .command = QStringLiteral("remote operating system detection"),
                    .exitCode = 0, .stdout = name + QStringLiteral(" detected."), .stderr = QString(), .ok = true});
        // Windows and macOS know just two levels, so the privilege shrinks to a flag. That is
        // sound only together with the refusals below: without them "limited_passwordless_sudo"
        // would count as full administrator. Linux gets the name itself.
        const bool admin = request.privilege != QLatin1String("none");
        if (system == QLatin1String("windows")) {
            if (host.isVnc())
                throw StateError(FailureKind::RdWindowsVncProvisioningUnsupported, QStringLiteral("Managed Windows VNC lifecycle is not supported."));
            if (admin && request.privilege != QLatin1String("passwordless_sudo"))
                throw StateError(FailureKind::RdWindowsPrivilegeUnsupported,
                                 QStringLiteral("Windows RDP supports Standard user or Local administrator privilege."));
            co_await log.required(*client, action + QStringLiteral(" Windows RDP account and policy"),
                                  powershell_text::command(managed_account_scripts::windowsLifecycle(user, action, admin)));
        } else {
            if (system == QLatin1String("macos") && request.privilege == QLatin1String("limited_passwordless_sudo"))
                throw StateError(FailureKind::RdMacPrivilegeUnsupported,
                                 QStringLiteral("macOS VNC supports Standard user or Administrator privilege."));
            const QString script = system == QLatin1String("macos")
                                       ? managed_account_scripts::macosLifecycle(user, adminUser, action, admin)
                                       : managed_account_scripts::linuxLifecycle(user, host.isVnc(), action, request.privilege);
            // Only the macOS account tools need the administrator password (revoke).
            const QStringList secrets = system == QLatin1String("macos") ? QStringList{request.adminPassword} : QStringList{};
            const SudoScript sudo = SudoScript::asRoot(script, request.adminPassword, secrets);
            co_await log.required(*client, action + QLatin1Char(' ') + name + QLatin1Char(' ') + protocol
                                               + QStringLiteral(" account and policy"),
                                  sudo.command, sudo.input);
        }
        // After "disable" and "revoke" the goal is that access is gone, so an answering service is
        // not demanded. For "verify", "update" and "enable" the port must answer, which shows that
        // the service is up but does not sign in as the account.
        if (action != QLatin1String("disable") && action != QLatin1String("revoke")) {
            co_await provisioning_session::verifyProtocolPort(host, timeoutMs);
            log.record({.label = QStringLiteral("verify ") + protocol + QStringLiteral(" service"),
                        .command = host.hostname + QLatin1Char(':') + QString::number(provisioning_session::desktopPort(host)),
                        .exitCode = 0, .stdout = protocol + QStringLiteral(" service answered."), .stderr = QString(), .ok = true});
        }
    } catch (const std::exception &error) {
        failure = failureTextOf(error);
    }
    // Ends the session on both paths before the result is handed back.
    client.reset();
    if (!failure.isEmpty()) {
        log.recordFailure(action + QLatin1Char(' ') + protocol + QStringLiteral(" access"), failure);
        co_return RemoteDesktopProvisionResult{QStringLiteral("verification_failed"), log.steps(), failure};
    }
    // "verify", "update" and "enable" all end as "active"; the two remaining actions have a status
    // of their own.
    const QString status = action == QLatin1String("disable")  ? QStringLiteral("disabled")
                           : action == QLatin1String("revoke") ? QStringLiteral("revoked")
                                                               : QStringLiteral("active");
    co_return RemoteDesktopProvisionResult{status, log.steps(), std::nullopt};
}

// Tests the saved login as it stands, without changing the account. Missing credentials and
// exceptions from the test are thrown to the caller, while checks that ran and failed come back as
// "verification_failed".
QCoro::Task<RemoteDesktopProvisionResult> RemoteDesktopAccessService::verifyExistingAccess(RemoteDesktopHost host,
                                                                                           OnStep onStep)
{
    const QJsonObject saved = co_await savedCredentials(host);
    QString username = savedText(saved, "username").trimmed();
    if (username.isEmpty())
        username = host.username.value_or(QString()).trimmed();
    const QString password = savedText(saved, "password");
    // A text "sshPassword" is used even when empty; when it is absent or of another type, the
    // desktop password serves for SSH as well.
    const QString sshPassword = saved.value(QStringLiteral("sshPassword")).isString() ? savedText(saved, "sshPassword") : password;
    QString domain = savedText(saved, "domain");
    // A domain saved as text wins even when it is empty: a saved "" stays empty although the host
    // has a domain, and the host's value steps in only when the key is missing or not text.
    if (!saved.value(QStringLiteral("domain")).isString())
        domain = host.domain.value_or(QString());
    // The name appears twice: first with the desktop password for the service, then at the end
    // with the SSH password for the SSH login.
    const RemoteDesktopTestRequest request{host.protocol, host.hostname, host.port, username, password, domain,
                                           host.security.value_or(QStringLiteral("auto")), host.ignoreCertificate,
                                           username, sshPassword};
    RemoteDesktopTestResult tested;
    // When set, this function takes the place of the built-in test service and receives the same
    // request.
    if (connectionTests) {
        tested = co_await connectionTests(request);
    } else {
        RemoteDesktopTestService tests(_knownHosts, _pins, ViewerSearchPlaces::current(), timeoutMs);
        tests.sshPort = sshPort;
        // A host key that would need a confirmation ends the test with an error, since this run
        // asks no questions. The user has to accept the key in the host test first.
        const HostKeyPrompter refuse = [](HostKeyPrompt prompt) -> QCoro::Task<bool> {
            const QString endpoint = prompt.host + QLatin1Char(':') + QString::number(prompt.port);
            throw StateError(FailureKind::RdSshHostKeyNotTrusted,
                             QStringLiteral("The SSH host key of ") + endpoint + QStringLiteral(" is not trusted yet. Test the host first."),
                             {endpoint});
            // Not reached, but this statement is what makes the lambda a coroutine, so the
            // exception surfaces when the task is awaited.
            co_return false;
        };
        tested = co_await tests.test(request, RemoteDesktopTestPrompts{refuse, {}});
    }
    RemoteStepLog log(std::move(onStep));
    QStringList failures;
    // Goes through all the checks even after one fails, so the log is complete and the error text
    // names each problem.
    for (const RemoteDesktopTestCheck &check : tested.checks) {
        log.record({.label = check.name, .command = QStringLiteral("existing account verification"),
                    .exitCode = check.ok ? 0 : 1, .stdout = check.ok ? check.message : QString(),
                    .stderr = check.ok ? QString() : check.message, .ok = check.ok});
        if (!check.ok)
            failures.append(check.message);
    }
    // An empty list of checks is not a pass: nothing was proven, so it falls through to the failed
    // result.
    if (!tested.checks.isEmpty() && failures.isEmpty())
        co_return RemoteDesktopProvisionResult{QStringLiteral("active"), log.steps(), std::nullopt};
    // Joins the messages of the failed checks with a blank, so "A." and "B." become "A. B.".
    co_return RemoteDesktopProvisionResult{QStringLiteral("verification_failed"), log.steps(), failures.join(QLatin1Char(' '))};
}

/*
 * Opens SSH connections to a host, finds out which system runs there and proves that a newly
 * installed key logs in as the right account. The owner's credentials are resolved first and carry
 * the address details that the later login check reuses with another user and key. Both kinds of
 * login go through connect, so host keys are checked the same way. The outcome of system detection
 * and of the login check is recorded as a step in the log. These are coroutines holding
 * references, so the dependencies, runner and log must outlive the awaited task.
 */
#include "features/host_accounts/host_connection.h"

#include "core/errors.h"
#include "core/failure_kind.h"
#include "features/host_accounts/host_step_runner.h"
#include "host_keys/known_hosts_service.h"
#include "ssh/ssh_client.h"
#include "ssh/ssh_error.h"
#include "vault/sodium_crypto_provider.h"

QCoro::Task<SshCredentials> host_connection::ownerCredentials(const RemoteHostUserDependencies &deps, QJsonObject hostJson,
                                                              std::optional<QString> passwordOverride)
{
    const SodiumCryptoService *crypto = co_await deps.vault.crypto.get();
    HostCredentialsRequest request{.host = std::move(hostJson), .check = CredentialAddressCheck::Invalid,
                                   .passwordOverride = std::move(passwordOverride), .lenientKeyId = true};
    SshCredentials credentials = co_await resolveHostCredentials({deps.vault.vault, *crypto, deps.keyById}, std::move(request));
    // A missing name and one of blanks alone both end up as "root", so the username is set
    // whenever this returns.
    credentials.username = credentials.username.value_or(QString()).trimmed();
    if (credentials.username->isEmpty())
        credentials.username = QStringLiteral("root");
    co_return credentials;
}

// Hands the client over only once it is connected; if connecting throws, the unique_ptr frees it.
QCoro::Task<std::unique_ptr<SshClient>> host_connection::connect(const RemoteHostUserDependencies &deps, SshConnectOptions options)
{
    auto client = std::make_unique<SshClient>();
    // This and the host key check both need the options, so they come before the move into
    // connectToHost.
    preferTrustedHostKey(deps.knownHosts, options);
    const SshClient::HostKeyCheck check = knownHostsCheck(deps.knownHosts, options.host, options.port, deps.askHostKey);
    co_await client->connectToHost(std::move(options), check);
    co_return client;
}

// Asks uname first and PowerShell only when that answer names no known system. Uname's exit code
// is ignored; only its text decides.
QCoro::Task<RemoteHostOperatingSystem> host_connection::detectSystem(HostStepRunner &runner)
{
    const QString unameCommand = QStringLiteral("uname -s");
    const RemoteCommandResult uname = co_await runner.probe(unameCommand);
    const QString name = uname.stdout.trimmed().toLower();
    // Writes the one step for the whole detection. Its exit code is 0 or 1 by the outcome, so a
    // Windows host where uname failed still shows a successful step.
    const auto record = [&](RemoteHostOperatingSystem system, const QString &command, const RemoteCommandResult &from,
                            const QString &said) {
        const bool ok = system != RemoteHostOperatingSystem::Unsupported;
        QString error = from.stderr;
        if (!ok && error.trimmed().isEmpty())
            error = QStringLiteral("Unsupported remote OS");
        runner.log().record({.label = QStringLiteral("detect remote OS"), .command = command, .exitCode = ok ? 0 : 1,
                             .stdout = said, .stderr = error, .ok = ok});
        return system;
    };
    if (name.contains(QLatin1String("linux")))
        co_return record(RemoteHostOperatingSystem::Linux, unameCommand, uname, QStringLiteral("Linux detected"));
    if (name.contains(QLatin1String("darwin")))
        co_return record(RemoteHostOperatingSystem::Macos, unameCommand, uname, QStringLiteral("macOS detected"));
    // Unix-like shells on Windows answer uname with names such as "MINGW64_NT-10.0", which settles
    // the matter without PowerShell.
    if (name.contains(QLatin1String("mingw")) || name.contains(QLatin1String("msys")) || name.contains(QLatin1String("windows")))
        co_return record(RemoteHostOperatingSystem::Windows, unameCommand, uname, QStringLiteral("Windows detected"));
    const QString probe = QStringLiteral("powershell -NoProfile -NonInteractive -Command \"[System.Environment]::OSVersion.Platform\"");
    const RemoteCommandResult windows = co_await runner.probe(probe);
    const QString both = unameCommand + QStringLiteral(" && ") + probe;
    // Windows answers "Win32NT" here. PowerShell on other systems says "Unix", so a zero exit code
    // alone proves nothing.
    if (windows.exitCode == 0 && windows.stdout.toLower().contains(QLatin1String("win")))
        co_return record(RemoteHostOperatingSystem::Windows, both, windows, QStringLiteral("Windows detected"));
    // Prefers PowerShell's error text and falls back to uname's; if both are blank, record puts in
    // its own.
    RemoteCommandResult seen = windows;
    if (seen.stderr.trimmed().isEmpty())
        seen.stderr = uname.stderr;
    co_return record(RemoteHostOperatingSystem::Unsupported, both, seen, QStringLiteral("Unsupported OS"));
}

// Logs in anew as the managed user and compares the name the host reports. Returning normally
// means success; a wrong name or exit code throws, as does a connection that fails, which happens
// before any step is recorded.
QCoro::Task<> host_connection::verifyManagedLogin(const RemoteHostUserDependencies &deps, const SshCredentials &owner,
                                                  QString user, QString privateKey, RemoteStepLog &log, bool windows,
                                                  int timeoutMs)
{
    SshConnectOptions options = owner.toConnectOptions();
    options.username = user;
    // The owner's password and passphrase must go, or the login could succeed through them and say
    // nothing about the new key.
    options.password.clear();
    options.privateKey = std::move(privateKey);
    options.passphrase.reset();
    options.timeoutMs = timeoutMs;
    std::unique_ptr<SshClient> client = co_await connect(deps, std::move(options));
    // printf "%s" "$(whoami)" means nothing to cmd.exe; whoami alone runs everywhere.
    const QString command = windows ? QStringLiteral("whoami") : QStringLiteral("printf \"%s\" \"$(whoami)\"");
    const RemoteCommandResult result = co_await remote_command::run(*client, command, {}, timeoutMs);
    client->close();
    QString said = result.stdout.trimmed();
    said = said.mid(said.lastIndexOf(QLatin1Char('\\')) + 1);
    const bool ok = result.exitCode == 0 && said.compare(user.trimmed(), Qt::CaseInsensitive) == 0;
    // Recorded before the throw below, so the log holds the failed step too.
    log.record({.label = QStringLiteral("verify managed SSH login"), .command = command, .exitCode = result.exitCode,
                .stdout = result.stdout, .stderr = result.stderr, .ok = ok});
    if (!ok) {
        // Takes the first non-blank of stderr, stdout and a fixed text. If the login worked but
        // reached "bob", the detail is "bob".
        QString detail = result.stderr.trimmed();
        if (detail.isEmpty())
            detail = result.stdout.trimmed();
        if (detail.isEmpty())
            detail = QStringLiteral("managed SSH login did not return the expected username");
        throw StateError(FailureKind::HostAccessStepFailed, QStringLiteral("verify managed SSH login failed: ") + detail,
                         {QStringLiteral("verify managed SSH login")}, detail);
    }
}

// Tells a lost connection from other failures, first by error kind and then by message.
bool host_connection::isTransportClosed(const std::exception &failure)
{
    if (const auto *ssh = dynamic_cast<const SshError *>(&failure)) {
        if (ssh->kind() == SshError::Network || ssh->kind() == SshError::Closed)
            return true;
    }
    // SSH errors of other kinds get here as well as foreign exceptions. The text is lowercased, so
    // the phrases below must stay in lower case to match.
    const QString text = QString::fromUtf8(failure.what()).toLower();
    return text.contains(QLatin1String("transport is closed")) || text.contains(QLatin1String("ssh connection closed during setup"))
           || text.contains(QLatin1String("connection closed before authentication"));
}

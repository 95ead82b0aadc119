/*
 * Runs the agent's install and removal on a host over SSH. Both paths fetch the host's record from
 * the cloud, resolve its credentials, build a command, connect, run it with its input and close
 * the connection. A non-zero exit becomes a StateError carrying the host's error output with
 * secrets masked. Failures from connecting onwards are reported and then thrown on, so the caller
 * still has to handle them.
 */
#include "features/monitoring/monitor_install_service.h"

#include "cloud/api_exception.h"
#include "cloud/api_service.h"
#include "core/error_sink.h"
#include "core/errors.h"
#include "core/failure_kind.h"
#include "core/secret_redaction.h"
#include "features/monitoring/monitor_install_commands.h"
#include "host_keys/known_hosts_service.h"
#include "remote_exec/remote_command.h"
#include "ssh/ssh_client.h"

namespace {

// What the host said, without anything secret the app sent it.
QString withoutSecrets(QString text, const QStringList &secrets)
{
    // Known secrets are masked by exact text before the general pass. Empty ones must be skipped,
    // since replacing an empty string would insert the mark throughout the text.
    for (const QString &secret : secrets) {
        if (!secret.isEmpty())
            text.replace(secret, QStringLiteral("[redacted]"));
    }
    return redactSecrets(text.trimmed());
}

// A failure of the remote command: the host's own words as the detail.
[[noreturn]] void throwCommandFailed(const RemoteCommandResult &result, bool installing, const QStringList &secrets)
{
    const QString detail = withoutSecrets(result.stderr, secrets);
    const QString code = QString::number(result.exitCode);
    const QString message = installing ? QStringLiteral("Monitor agent installer failed with exit %1.").arg(code)
                                       : QStringLiteral("Monitor agent uninstall failed with exit %1.").arg(code);
    // The host's words become the message when there are any; with empty error output and exit 1
    // it reads "Monitor agent installer failed with exit 1."
    throw StateError(installing ? FailureKind::MonitorInstallFailed : FailureKind::MonitorUninstallFailed,
                     detail.isEmpty() ? message : detail, {code}, detail);
}

} // namespace

MonitorInstallService::MonitorInstallService(MonitorInstallDependencies dependencies) : _d(std::move(dependencies)) {}

// Gives the caller a connected client to own. A refused host key is turned into a StateError that
// names the endpoint; other SSH errors pass through unchanged.
QCoro::Task<std::unique_ptr<SshClient>> MonitorInstallService::connect(SshCredentials credentials, HostKeyPrompter askHostKey)
{
    auto client = std::make_unique<SshClient>();
    SshConnectOptions options = credentials.toConnectOptions();
    options.timeoutMs = kConnectMs;
    preferTrustedHostKey(_d.knownHosts, options);
    // A password follows the key exchange: a key the user has not accepted ends it first.
    const SshClient::HostKeyCheck check = knownHostsCheck(_d.knownHosts, options.host, options.port, askHostKey);
    try {
        co_await client->connectToHost(options, check);
    } catch (const SshError &error) {
        if (error.kind() != SshError::HostKeyRejected)
            throw;
        const QString endpoint = options.host + QLatin1Char(':') + QString::number(options.port);
        throw StateError(FailureKind::MonitorHostKeyNotAccepted,
                         QStringLiteral("The host key of %1 was not accepted; nothing was sent to the host.").arg(endpoint),
                         {endpoint});
    }
    co_return client;
}

// The parameters are taken by value because the coroutine still needs them after it suspends, when
// a caller's temporaries may be gone.
QCoro::Task<> MonitorInstallService::installAndStart(Host host, qint64 monitorId, QString token, HostKeyPrompter askHostKey)
{
    // The fresh record, not the one the panel had, decides the command.
    const QJsonObject hostJson = co_await _d.api.get(QStringLiteral("/hosts/%1").arg(host.id));
    const Host fresh = Host::fromJson(hostJson);
    const HostCredentialsRequest request{.host = hostJson, .check = CredentialAddressCheck::Missing};
    const SshCredentials credentials = co_await _d.credentials(request);
    // A missing field reads as an empty string here; an empty checksum for the host's system then
    // makes install() throw.
    const QJsonObject agent = co_await _d.api.get(QStringLiteral("/monitor/agent"));
    const MonitorInstallTarget target{.remoteOs = fresh.remoteOs,
                                      .fileStoreUrl = _d.fileStoreUrl,
                                      .backendUrl = _d.backendUrl,
                                      .hostId = fresh.id,
                                      .monitorId = monitorId,
                                      .token = token,
                                      .password = credentials.password.value_or(QString()),
                                      .sums = {agent.value(QStringLiteral("version")).toString(),
                                               agent.value(QStringLiteral("sh_sha256")).toString(),
                                               agent.value(QStringLiteral("ps1_sha256")).toString()}};
    // Built before connecting, so an unknown system, an address that is not allowed or a bad
    // checksum stops the install without opening a connection. It also lies outside the try, so
    // such errors are thrown without being reported.
    const MonitorHostCommand command = monitor_install_commands::install(target);
    // A missing password or passphrase is an empty entry, which the masking skips.
    const QStringList secrets{token, target.password, credentials.passphrase.value_or(QString())};
    try {
        const std::unique_ptr<SshClient> client = co_await connect(credentials, askHostKey);
        const RemoteCommandResult result = co_await remote_command::run(*client, command.command, command.input, kRunMs);
        // Closed before the exit code is looked at, so success and failure both end the
        // connection; if run() throws, the unique_ptr destroys the client.
        client->close();
        if (result.exitCode != 0)
            throwCommandFailed(result, true, secrets);
    } catch (const std::exception &failure) {
        reportFailure(failure, QStringLiteral("monitoring"), QStringLiteral("monitor.installAndStart"),
                      {{QStringLiteral("host_id"), fresh.id}, {QStringLiteral("monitor_id"), monitorId}});
        // A bare throw keeps the failure's own type, which throwing the caught reference would cut
        // down to std::exception.
        throw;
    }
}

QCoro::Task<QStringList> MonitorInstallService::uninstall(qint64 hostId, HostKeyPrompter askHostKey)
{
    QJsonObject hostJson;
    try {
        hostJson = co_await _d.api.get(QStringLiteral("/hosts/%1").arg(hostId));
    } catch (const ApiException &failure) {
        // Only 404 means the host has left the account. Without its record there are no
        // credentials to connect with, so the agent stays and the error says so; other statuses go
        // on unchanged.
        if (failure.statusCode() != 404)
            throw;
        throw StateError(FailureKind::MonitorAgentNotRemoved,
                         QStringLiteral("The monitor was stopped, but its agent was not removed: the host is no longer in your account."));
    }
    const Host fresh = Host::fromJson(hostJson);
    const HostCredentialsRequest request{.host = hostJson, .check = CredentialAddressCheck::Missing};
    const SshCredentials credentials = co_await _d.credentials(request);
    const QString password = credentials.password.value_or(QString());
    // An unknown system is removed as Posix, and an empty password makes that script use sudo
    // without asking.
    const MonitorHostCommand command =
        monitor_install_commands::uninstall(monitor_install_commands::uninstallSystem(fresh.remoteOs), password);
    try {
        const std::unique_ptr<SshClient> client = co_await connect(credentials, askHostKey);
        const RemoteCommandResult result = co_await remote_command::run(*client, command.command, command.input, kRunMs);
        client->close();
        if (result.exitCode != 0)
            throwCommandFailed(result, false, {password, credentials.passphrase.value_or(QString())});
        // Reached only after exit 0; an empty list then means the script reported no layout.
        co_return monitor_install_commands::removedLayouts(result.stdout);
    } catch (const std::exception &failure) {
        reportFailure(failure, QStringLiteral("monitoring"), QStringLiteral("monitor.uninstall"),
                      {{QStringLiteral("host_id"), hostId}});
        throw;
    }
}

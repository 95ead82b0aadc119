/*
 * Opens the administrator's SSH session to a host, finds out which system it runs, and checks that
 * its desktop port speaks the expected protocol. The SSH steps share the client that open returns,
 * while the port check uses a TCP socket of its own and needs no session. Failed checks are thrown
 * as StateError with a failure kind, but an unknown system is returned as a plain string.
 */
#include "features/remote_accounts/provisioning_session.h"

#include "core/failure_kind.h"
#include "core/errors.h"
#include "features/remote_desktop/connection_failure.h"
#include "features/remote_desktop/socket_reader.h"
#include "host_keys/host_key_trust.h"
#include "host_keys/known_hosts_service.h"
#include "remote_exec/remote_command.h"
#include "remote_exec/remote_step_log.h"
#include "ssh/ssh_client.h"

#include <QRegularExpression>
#include <QTcpSocket>

namespace {

// Stands in for the prompt that would ask a person about a host key: it throws for a changed key
// and for an unknown one, so provisioning never accepts a key by itself.
QCoro::Task<bool> refuseUntrustedKey(HostKeyPrompt prompt)
{
    const QString where = prompt.host + QLatin1Char(':') + QString::number(prompt.port);
    if (prompt.changed)
        throw StateError(FailureKind::RdSshHostKeyChanged,
                         QStringLiteral("The SSH host key of ") + where
                             + QStringLiteral(" has changed since it was trusted. Test the host first."),
                         {where});
    throw StateError(FailureKind::RdSshHostKeyNotTrusted,
                     QStringLiteral("The SSH host key of ") + where + QStringLiteral(" is not trusted yet. Test the host first."),
                     {where});
    // Never reached, since both paths above throw, but the co_return makes this function a
    // coroutine, so the exception travels through the task to whoever awaits it.
    co_return false;
}

} // namespace

// The host and password are taken by value, so they stay valid across suspension. knownHosts and
// log are references and must outlive the task. The caller owns the returned client.
QCoro::Task<std::unique_ptr<SshClient>> provisioning_session::open(RemoteDesktopHost host, QString adminPassword,
                                                                   KnownHostsService &knownHosts, RemoteStepLog &log,
                                                                   int sshPort, int timeoutMs)
{
    auto client = std::make_unique<SshClient>();
    SshConnectOptions options;
    options.host = host.hostname;
    options.port = sshPort;
    options.username = host.username.value_or(QString()).trimmed();
    options.password = adminPassword;
    options.timeoutMs = timeoutMs;
    preferTrustedHostKey(knownHosts, options);
    const HostKeyPrompter refuse = refuseUntrustedKey;
    const SshClient::HostKeyCheck check = knownHostsCheck(knownHosts, host.hostname, sshPort, refuse);
    co_await client->connectToHost(options, check);
    options.password.fill(QLatin1Char(' '));
    // No remote command ran here, so the step is written by hand. An exception from connecting
    // skips it, which is why success and exit code 0 can be fixed values.
    log.record({.label = QStringLiteral("authenticate SSH provisioning account"),
                .command = QStringLiteral("SSH authentication"),
                .exitCode = 0,
                .stdout = QStringLiteral("SSH administrator authentication succeeded."),
                .stderr = QString(),
                .ok = true});
    co_return client;
}

// Asks uname first and trusts its output only with exit code 0. "Darwin" and a newline, for
// example, is trimmed and lowered to "darwin" and gives "macos".
QCoro::Task<QString> provisioning_session::detectOs(SshClient &client)
{
    const RemoteCommandResult uname = co_await remote_command::run(client, QStringLiteral("uname -s"));
    const QString system = uname.stdout.trimmed().toLower();
    if (uname.exitCode == 0 && system.contains(QLatin1String("linux")))
        co_return QStringLiteral("linux");
    if (uname.exitCode == 0 && system.contains(QLatin1String("darwin")))
        co_return QStringLiteral("macos");
    // Also reached when uname works but names another system, such as FreeBSD; if PowerShell does
    // not confirm Windows either, the result is "unsupported".
    const RemoteCommandResult windows = co_await remote_command::run(
        client, QStringLiteral("powershell -NoProfile -NonInteractive -Command \"[System.Environment]::OSVersion.Platform\""));
    if (windows.exitCode == 0 && windows.stdout.toLower().contains(QLatin1String("win32nt")))
        co_return QStringLiteral("windows");
    co_return QStringLiteral("unsupported");
}

// Expects a supported system, because every value other than "windows" and "macos", even
// "unsupported", comes out as Linux.
QString provisioning_session::displayName(const QString &system)
{
    if (system == QLatin1String("windows"))
        return QStringLiteral("Windows");
    if (system == QLatin1String("macos"))
        return QStringLiteral("macOS");
    return QStringLiteral("Linux");
}

// A port of zero or below counts as not set and falls back to the protocol's standard port.
int provisioning_session::desktopPort(const RemoteDesktopHost &host)
{
    if (host.port >= 1)
        return host.port;
    return host.isVnc() ? 5900 : 3389;
}

QCoro::Task<> provisioning_session::verifyProtocolPort(RemoteDesktopHost host, int timeoutMs)
{
    QTcpSocket socket;
    co_await connection_failure::connect(socket, host.hostname, desktopPort(host), timeoutMs);
    SocketReader reader(socket, timeoutMs);
    if (host.isVnc()) {
        const QByteArray banner = co_await reader.read(12);
        // The banner has a fixed length of 12 bytes, for example "RFB 003.008" plus a newline, so
        // the read above asks for exactly that many.
        static const QRegularExpression pattern(QStringLiteral("^RFB \\d{3}\\.\\d{3}\\n$"));
        if (!pattern.match(QString::fromLatin1(banner.left(12))).hasMatch())
            throw StateError(FailureKind::RdNoVncBanner, QStringLiteral("The endpoint did not return a VNC banner."));
    } else {
        // The client speaks first in RDP, so a request must go out before there is anything to
        // read. As this is an array and not a C string, sizeof sends all 19 bytes, including the
        // zeros.
        static const char request[] = {3, 0, 0, 19, 14, char(224), 0, 0, 0, 0, 0, 1, 0, 8, 0, 3, 0, 0, 0};
        socket.write(request, sizeof request);
        socket.flush();
        const QByteArray answer = co_await reader.read(4);
        // Only the first two bytes are compared, and they must be 3 and 0 like those of the
        // request; the rest of the answer is not examined.
        if (answer.at(0) != 3 || answer.at(1) != 0)
            throw StateError(FailureKind::RdNoRdpNegotiation, QStringLiteral("The endpoint did not return an RDP negotiation response."));
    }
    socket.close();
}

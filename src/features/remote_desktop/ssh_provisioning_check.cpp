/*
 * Signs in over SSH, finds out which system answers and checks that the account has the tools,
 * services and rights that provisioning needs. authenticate() leads the way: host key and sign-in
 * first, then "uname -s", then the check for macOS, Linux or, when neither is recognised, Windows.
 * The Unix scripts run through sudo with the password on standard input, the Windows one through
 * PowerShell. A passed check returns a sentence for the user, and a failed one is thrown as a
 * StateError.
 */
#include "features/remote_desktop/ssh_provisioning_check.h"

#include "core/errors.h"
#include "features/remote_desktop/vnc_crypto.h"
#include "host_keys/known_hosts_service.h"
#include "remote_exec/powershell_text.h"
#include "ssh/ssh_client.h"
#include "core/failure_kind.h"
#include "l10n/localization_scope.h"

#include <memory>

namespace {

// Builds one shell line that prints the message to standard error and exits with 1 when the tool
// is not found, so a script made of such lines stops at its first gap. The message stands between
// single quotes and must not contain one; the tool name is unquoted and has to be a single plain
// word.
QString toolLine(const QString &tool, const QString &message)
{
    return QStringLiteral("command -v ") + tool + QStringLiteral(" >/dev/null 2>&1 || { echo '") + message
           + QStringLiteral("' >&2; exit 1; }");
}

QString provisioningTool(const QString &tool)
{
    return toolLine(tool, tool + QStringLiteral(" is required for managed account provisioning."));
}

// The marker in the last line is printed only when no check above it has thrown. With 'Stop', a
// cmdlet error such as an unreadable registry value ends the script too, while SilentlyContinue
// lets a missing service come back empty so that the script's own message is used. The group is
// looked up by its SID because its name differs between Windows languages.
const char *const kWindowsReadinessScript = R"ps($ErrorActionPreference = 'Stop'
$identity = [Security.Principal.WindowsPrincipal][Security.Principal.WindowsIdentity]::GetCurrent()
if (-not $identity.IsInRole([Security.Principal.WindowsBuiltInRole]::Administrator)) { throw 'The SSH provisioning account is not a Windows local administrator.' }
foreach ($command in @('Get-LocalUser','New-LocalUser','Set-LocalUser','Enable-LocalUser','Remove-LocalUser','Get-LocalGroup','Get-LocalGroupMember','Add-LocalGroupMember','Remove-LocalGroupMember')) {
  if (-not (Get-Command $command -ErrorAction SilentlyContinue)) { throw "Required Windows provisioning command is unavailable: $command" }
}
$sshd = Get-Service -Name 'sshd' -ErrorAction SilentlyContinue
if (-not $sshd -or $sshd.Status -ne 'Running') { throw 'OpenSSH Server must be running.' }
$rds = Get-Service -Name 'TermService' -ErrorAction SilentlyContinue
if (-not $rds -or $rds.Status -ne 'Running') { throw 'Remote Desktop Services must be running.' }
$deny = (Get-ItemProperty -Path 'HKLM:\System\CurrentControlSet\Control\Terminal Server' -Name 'fDenyTSConnections').fDenyTSConnections
if ($deny -ne 0) { throw 'Remote Desktop connections are disabled on this host.' }
$group = Get-LocalGroup -SID 'S-1-5-32-555' -ErrorAction SilentlyContinue
if (-not $group -or [string]::IsNullOrWhiteSpace($group.Name)) { throw 'Remote Desktop Users group was not found.' }
Write-Output 'TARVEX_ADMIN_OK'
)ps";

// A changed key ends the check before anything is sent; only a new key is asked about.
QCoro::Task<bool> refuseChangedKey(HostKeyPrompter prompter, HostKeyPrompt prompt)
{
    if (prompt.changed) {
        const QString endpoint = prompt.host + QLatin1Char(':') + QString::number(prompt.port);
        throw StateError(FailureKind::RdSshHostKeyChanged,
                         QStringLiteral("The SSH host key of ") + endpoint
                             + QStringLiteral(" has changed since it was trusted. Check the host before trusting the new key."),
                         {endpoint});
    }
    if (!prompter)
        co_return false;
    const bool trusted = co_await prompter(prompt);
    co_return trusted;
}

QCoro::Task<SshExecResult> runWithin(SshClient &client, QString command, int timeoutMs, QByteArray input = {})
{
    SshExecOptions options;
    options.timeoutMs = timeoutMs;
    options.input = std::move(input);
    const SshExecResult result = co_await client.exec(std::move(command), options);
    vnc_crypto::wipe(options.input);
    co_return result;
}

// The exit code alone decides on success: what a passing script wrote to standard error is
// ignored. On failure that output becomes the message, and the fixed sentence is used only when it
// is blank.
QCoro::Task<> runWithSudo(SshClient &client, QString password, QString script, int timeoutMs)
{
    // sudo -S reads the password as one line, which the newline ends.
    QByteArray input = password.toUtf8() + '\n';
    const SshExecResult result =
        co_await runWithin(client, ssh_provisioning_check::sudoCommand(script), timeoutMs, input);
    vnc_crypto::wipe(input);
    if (result.exitCode == 0)
        co_return;
    const QString error = QString::fromUtf8(result.standardError).trimmed();
    // The host's own words where it gave them (sudo's refusal), shown as they came.
    if (!error.isEmpty())
        throw StateError(FailureKind::Unexpected, error);
    throw StateError(FailureKind::RdSudoChecksFailed, QStringLiteral("The SSH account cannot run the required provisioning checks with sudo."));
}

} // namespace

// The script has seven lines for "rdp" and six for any other value, which is treated as VNC.
// systemctl is looked for before the xrdp line uses it, so a host without it gets the message
// about systemctl and not the one about xrdp.
QString ssh_provisioning_check::linuxScript(const QString &protocol)
{
    QStringList lines;
    for (const char *tool : {"useradd", "chpasswd", "usermod", "getent", "install"})
        lines.append(provisioningTool(QLatin1String(tool)));
    if (protocol == QLatin1String("rdp")) {
        lines.append(toolLine(QStringLiteral("systemctl"), QStringLiteral("systemctl is required for managed RDP access.")));
        lines.append(QStringLiteral(
            "systemctl is-active --quiet xrdp || { echo 'xrdp must be installed and running.' >&2; exit 1; }"));
    } else {
        lines.append(toolLine(QStringLiteral("vncpasswd"), QStringLiteral("TigerVNC vncpasswd is required for managed VNC access.")));
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString ssh_provisioning_check::macosScript()
{
    return toolLine(QStringLiteral("dscl"), QStringLiteral("dscl is required for managed account provisioning."))
           + QLatin1Char('\n')
           + toolLine(QStringLiteral("dseditgroup"), QStringLiteral("dseditgroup is required for Screen Sharing access."))
           + QLatin1Char('\n');
}

// Base64 has no quotes, dollar signs or line breaks, so a script full of them fits inside the
// nested quoting without escapes. With -k sudo ignores a cached sign-in, so an earlier one cannot
// hide a wrong password, and the empty -p prompt keeps prompt text out of the standard error that
// runWithSudo() may show. The inner sh comes last in the pipe, so its exit code is the one that
// comes back.
QString ssh_provisioning_check::sudoCommand(const QString &script)
{
    return QStringLiteral("sudo -S -p '' -k sh -c \"printf '%s' '") + QString::fromLatin1(script.toUtf8().toBase64())
           + QStringLiteral("' | base64 -d | sh\"");
}

// The encoded form spares the script the quoting rules of whichever shell the SSH server starts.
// The script must stay plain ASCII, or the Latin-1 conversion would garble it.
QString ssh_provisioning_check::windowsReadinessCommand()
{
    return QStringLiteral("powershell.exe -NoProfile -NonInteractive -EncodedCommand ")
           + powershell_text::encoded(QString::fromLatin1(kWindowsReadinessScript));
}

// The request and the prompter are taken by value because the coroutine still uses them after it
// has been suspended. knownHosts is only a reference and has to outlive the task.
QCoro::Task<QString> ssh_provisioning_check::authenticate(SshProvisioningRequest request, KnownHostsService &knownHosts,
                                                          HostKeyPrompter prompter)
{
    const auto client = std::make_unique<SshClient>();
    SshConnectOptions options;
    options.host = request.host;
    options.port = request.port;
    options.username = request.username;
    options.password = request.password;
    options.timeoutMs = request.timeoutMs;
    preferTrustedHostKey(knownHosts, options);
    // The wrapper puts the changed-key test ahead of the user's question. It can be called even
    // when the prompter is empty, and then declines an unknown key.
    HostKeyPrompter guarded = [prompter](HostKeyPrompt prompt) { return refuseChangedKey(prompter, std::move(prompt)); };
    co_await client->connectToHost(options, knownHostsCheck(knownHosts, request.host, request.port, guarded));
    options.password.fill(QLatin1Char(' '));
    const QString protocol = request.protocol;
    const SshExecResult uname = co_await runWithin(*client, QStringLiteral("uname -s"), request.timeoutMs);
    // Trimmed and lowercased, "Linux\n" becomes "linux" and "Darwin\n" becomes "darwin", the
    // spellings compared below.
    const QString system = QString::fromUtf8(uname.combinedOutput).trimmed().toLower();
    const QString upper = protocol.toUpper();
    if (uname.exitCode == 0 && system.contains(QLatin1String("darwin"))) {
        // Refused before sudo runs, so the password is not sent to a check that could not help.
        if (protocol != QLatin1String("vnc"))
            throw StateError(FailureKind::RdMacosRdpProvisioningUnsupported, QStringLiteral("Managed RDP account provisioning on macOS is not supported."));
        co_await runWithSudo(*client, request.password, macosScript(), request.timeoutMs);
        co_return l10n().macosProvisioningReady(upper);
    }
    if (uname.exitCode == 0 && system.contains(QLatin1String("linux"))) {
        co_await runWithSudo(*client, request.password, linuxScript(protocol), request.timeoutMs);
        co_return l10n().linuxProvisioningReady(upper);
    }
    // Reached when uname failed or named another system. Windows is assumed here rather than
    // detected, so an unrecognised Unix also gets the Windows messages.
    if (protocol != QLatin1String("rdp"))
        throw StateError(FailureKind::RdWindowsVncProvisioningUnsupported, QStringLiteral("Managed VNC account provisioning on Windows is not supported safely."));
    const SshExecResult windows = co_await runWithin(*client, windowsReadinessCommand(), request.timeoutMs);
    // Both signs are needed: an exit code of 0 without the marker does not prove that the script
    // reached its end.
    if (windows.exitCode == 0 && windows.combinedOutput.contains("TARVEX_ADMIN_OK"))
        co_return l10n().windowsProvisioningReady();
    const QString error = QString::fromUtf8(windows.standardError).trimmed();
    if (!error.isEmpty())
        throw StateError(FailureKind::Unexpected, error);
    throw StateError(FailureKind::RdWindowsProvisioningFailed, QStringLiteral("The SSH account cannot perform Windows RDP member provisioning."));
}
